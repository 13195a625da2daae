"""The wheel: the project's CMake builds the module and the libraries it loads,
installed side by side in the package tamsel/ (the module's RPATH is $ORIGIN).
Build it with `python3 -m pip wheel --no-build-isolation --no-deps -w dist .`."""
import os
import re

from skbuild import setup


def project_version():
    """The one version of the project: CMakeLists.txt's project VERSION."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "CMakeLists.txt")) as text:
        return re.search(r"project\(tamsel\s+VERSION\s+([0-9.]+)", text.read()).group(1)


def module_and_libraries(installed):
    """Of what CMake installs, the compiled module and the shared libraries under
    the names the loader asks for (their sonames); headers, CMake and pkg-config
    files are for C++ users, not for the wheel."""
    binary = re.compile(r"tamsel/(tamsel\.[^/]*\.so|lib[^/]+\.so\.[0-9]+)$")
    return [path for path in installed if binary.search(path.replace(os.sep, "/"))]


setup(
    version=project_version(),
    packages=["tamsel"],
    package_dir={"": "python"},
    package_data={"tamsel": ["py.typed", "*.pyi"]},
    cmake_install_dir="python",
    cmake_args=[
        "-DTAMSEL_PYTHON=ON",
        "-DTAMSEL_BUILD_TESTS=OFF",
        "-DTAMSEL_BUILD_TOOLS=OFF",
        "-DTAMSEL_BUILD_EXAMPLES=OFF",
        "-DTAMSEL_BUILD_BENCHMARKS=OFF",
        "-DTAMSEL_PYTHON_INSTALL_DIR=tamsel",
        "-DCMAKE_INSTALL_LIBDIR=tamsel",
    ],
    cmake_process_manifest_hook=module_and_libraries,
)
