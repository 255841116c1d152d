#!/usr/bin/env python3
"""Writes the eleven block forms (chipgui/blocks/*.ui) from the descriptions in this folder.

The .ui files are committed and built as ordinary Designer forms; this script is where they
are changed, so that the four channel windows stay one design. Run it after editing a
description and commit its output with it:

    python3 chipgui/blocks/formgen/makeforms.py          # rewrite the forms
    python3 chipgui/blocks/formgen/makeforms.py --check  # fail if a form differs from its description
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import channelforms
import enableforms
import smallforms
import synthform

FORMS = {
    "grAOK": smallforms.aok,
    "GrEnable": enableforms.block_enable,
    "grLostW": enableforms.eco,
    "GrServiceLPF": smallforms.lpf_autocalibration,
    "grSPL": smallforms.splitter,
    "GrTest": smallforms.common_service,
    "GrThynA": synthform.synthesizers,
}
for number, cls in enumerate(channelforms.CLASSES, start=1):
    FORMS[cls] = lambda n=number: channelforms.channel(n)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
    args = parser.parse_args()

    stale = []
    for cls, build in FORMS.items():
        path = os.path.normpath(os.path.join(args.dir, cls + ".ui"))
        text = build()
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    for path in stale:
        print(f"{path}: differs from its description; run {os.path.basename(__file__)}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
