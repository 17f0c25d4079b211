QUILLET DEMO PLACEHOLDER - Delphi 4 design-time package
File: qub102d4.bpl
This file stands in for the real one in the demo payload of Quillet Setup.
It is not a working binary; Delphi will not load it.
Registered as a known package: "Quilmark Edit for the BDE".
