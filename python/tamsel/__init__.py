"""Raw frames to baseline JPEG: numpy planes and PyAV VideoFrames, read in place.

The encoders come from the compiled module tamsel.tamsel; tamsel.batch encodes
whole collections of videos on a Dask cluster (import it to use it).
"""
from .tamsel import *  # noqa: F401,F403 (every name of the compiled module)
from .tamsel import __version__  # noqa: F401
