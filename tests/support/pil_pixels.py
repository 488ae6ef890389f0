"""Reads image files with Pillow, a reader independent of OpenImageIO, and
prints one JSON object a line for each file named: its size, Pillow's mode,
the samples a pixel has and every sample as Pillow holds it, or the reason
Pillow gave for not reading it."""
import json
import sys

from PIL import Image

for path in sys.argv[1:]:
    try:
        with Image.open(path) as image:
            image.load()
            # A palette's entries are what a pixel shows.
            if image.mode in ("P", "PA", "1"):
                image = image.convert("RGBA")
            bands = len(image.getbands())
            samples = []
            for pixel in image.getdata():
                samples.extend(pixel if bands > 1 else (pixel,))
            print(json.dumps({"path": path, "width": image.width, "height": image.height,
                              "mode": image.mode, "bands": bands, "samples": samples}))
    except Exception as error:  # any refusal is the answer for this file
        print(json.dumps({"path": path, "error": f"{type(error).__name__}: {error}"}))
