"""Processes forked after a threaded encode (multiprocessing's fork start
method): each child's Encoder, inherited with the parent's workers, encodes
on threads of its own, gives the parent's bytes, and can be destroyed."""
import multiprocessing

import pytest

import tamsel
from conftest import yuv_planes

PLANES = yuv_planes(480, 640)  # large enough to be encoded in strips
# A child that deadlocks or dies fails the test instead of hanging it.
LIMIT_SECONDS = 120
CHILDREN = 8

# The parent's Encoder, its workers started, as every child inherits it.
inherited = None


def encode(encoder, threads):
    return encoder.encode_yuv420(*PLANES, 90, threads=threads)


def encode_then_destroy(_):
    global inherited
    streams = [encode(inherited, threads) for threads in (3, 8)]
    inherited = None
    return streams


def only_destroy(_):
    global inherited
    inherited = None
    return []


@pytest.mark.parametrize("task", [encode_then_destroy, only_destroy],
                         ids=["children encode then destroy", "children only destroy"])
def test_children_forked_after_a_threaded_encode(task):
    global inherited
    inherited = tamsel.Encoder()
    expected = encode(inherited, 4)
    # One task per child: each is forked from this process, whose workers
    # have just finished the encode above.
    context = multiprocessing.get_context("fork")
    with context.Pool(4, maxtasksperchild=1) as pool:
        try:
            results = pool.map_async(task, range(CHILDREN)).get(LIMIT_SECONDS)
        except multiprocessing.TimeoutError:
            pytest.fail("a child deadlocked or died: no result after %d s" % LIMIT_SECONDS)
    for streams in results:
        assert streams == [expected] * len(streams)
    assert encode(inherited, 4) == expected
    inherited = None
