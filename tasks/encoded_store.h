// Encoded forms of transfer data kept in a directory between runs, for box after box written
// with the same firmware: the first run that sends a piece of data encodes it and leaves the
// form there; the runs after it (at the same time or later, each its own process) take it
// instead of encoding again. Runs that need a form that another run is making wait for that
// one's rather than make it too. The library checks every form it is given against the data,
// so a damaged, planted or stale file costs time, never a wrong byte on the line.
#pragma once

#include <string>

// Makes `dir` (and its parents) when it is not there and has the library keep its forms in it
// from now on. False, with the reason in *error, when the directory cannot be made.
bool OpenEncodedStore(const std::string& dir, std::string* error);
// Has the library keep no forms any more. Call it while no transfer runs.
void CloseEncodedStore();
