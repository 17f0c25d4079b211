QUILLET DEMO PLACEHOLDER - Delphi 4 run-time package
File: qub102r4.bpl
This file stands in for the real one in the demo payload of Quillet Setup.
It is not a working binary; Delphi will not load it.
