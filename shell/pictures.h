// Scene files in the picture viewer, from outside the magazine: the files a
// reader names on the command line, or that a host has been handed (a file
// dropped on the web page, written into the host's file system first).
#pragma once

#include <string>
#include <vector>

// Shows each named file in the picture viewer, in order, with all of the
// viewer's keys; Esc or Enter goes on to the next file. A file is read whole
// and drawn as the scene's viewers draw it: the art up to its Ctrl-Z, its
// lines however long, their ends CR LF, LF or CR; a SAUCE record after it is
// read, not drawn. Its title, author and group (or else the file's name) go
// to HostSetTitle while it is shown, and a record that asks for iCE colours
// opens it with bright backgrounds. Plain code page 437 text opens the same
// way.
//
// Expects the console started (StartConsole, StartFiles) and leaves it as
// the viewer does: a blank screen, the caller's attribute, the title back to
// "Tessavine #2". Writes no file. Returns one plain line for each file that
// could not be shown, "NAME: what is wrong" (fit for a terminal), and shows
// the others; the list is empty when every file was shown.
std::vector<std::string> ViewPictureFiles(const std::vector<std::string>& names);

// Why a file cannot be shown, as ViewPictureFiles would say it; "" when it
// can. Reads the file and nothing else, so it may be asked before the
// console starts.
std::string PictureFileProblem(const std::string& name);

// Shows the files handed to the host (HostTakeHandedFile) since the last
// look, one after the other as ViewPictureFiles does, over whatever screen
// the magazine is on, and then puts that screen back as it was: its cells,
// its text window, the cursor and the attribute. Each file's title and its
// line, should it not be shown, name it as the reader does; the line goes
// back to the host (HostHandedFileDone), which tells the reader. Returns at
// once when nothing was handed over. For the screens that wait for a key.
void ViewHandedFiles();

// `tessavine FILE...`: the files that can be shown are shown, one after the
// other, and the program ends after the last. A file that cannot be shown is
// named on standard error, before the screen is taken where that can be
// known, and makes the exit code 1; otherwise it is 0.
[[noreturn]] void RunPictureFiles(const std::vector<std::string>& names);
