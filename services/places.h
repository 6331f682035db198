// Where the magazine's two files are: the issue it reads ("tvn.dat") and the
// file each picture is copied into before it is shown ("DaANSI").
//
// Run from a build, both are the bare names, in the current folder, as ever.
// The installed program (built with TV_INSTALLED) reads the issue of the
// current folder when that folder holds one and the installed issue
// otherwise, and writes the picture file into a folder of the user's own
// cache, so a reader may start it anywhere and find nothing new there.
#pragma once

#include <string>
#include <string_view>

// Whether this is the installed program.
bool InstalledEdition();

// The path to open for the issue file `name`.
std::string IssueFilePath(std::string_view name);

// The path to write the picture file `name` at; the installed program makes
// its folder first where it is missing.
std::string PictureFilePath(std::string_view name);

// The installed program's choices, apart from the machine they are made on.
// The cache folder by the XDG rule: $XDG_CACHE_HOME when it is an absolute
// path, else $HOME/.cache, then "tessavine" within; "" without either.
std::string CacheFolderFor(const char* xdgCacheHome, const char* home);
// The installed issue's folder: `dataFromBinary` (relative) taken from the
// folder that holds the program, or `dataFallback` when that is not known.
std::string DataFolderFor(const std::string& binaryFolder, std::string_view dataFromBinary,
                          std::string_view dataFallback);
