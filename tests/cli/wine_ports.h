// What the Linux programs that drive Windows programs under Wine share: running a command
// quietly, the Windows name of a file, and COM ports that stand for pseudo-terminals.
//
// Wine maps COMn by HKLM\Software\Wine\Ports when its server starts. The values name links in a
// directory of the prefix's, which a test points at its simulator's pseudo-terminal, so that the
// server is restarted once for a whole suite, not once per simulator.
#pragma once

#include <string>
#include <vector>

// Runs a command to its end with its output sent away; its exit status, or -1. Not through
// pipes: the Wine server's helper processes that a first command starts live on, and would hold
// a pipe open for as long.
int RunQuietly(const std::vector<std::string>& words);

// The same file as Wine names it: drive Z: is the Linux root.
std::string WinePath(const std::string& path);

// The link in `linkDir` that the registry names for `port` ("COM12": "<linkDir>/com12").
std::string ComPortLink(const std::string& linkDir, const std::string& port);

// Names each of `ports` in the registry of the prefix that `wineRun` (cmake/wine-run) uses, as
// its link in `linkDir` (made when missing), then stops the prefix's server (`wineServer`), so
// that the next program starts one that maps them. Empty, or what failed.
std::string NameComPorts(const std::string& wineRun, const std::string& wineServer,
                         const std::string& linkDir, const std::vector<std::string>& ports);

// Points `port`'s link in `linkDir` at `device`. Empty, or what failed.
std::string PointComPort(const std::string& linkDir, const std::string& port,
                         const std::string& device);
