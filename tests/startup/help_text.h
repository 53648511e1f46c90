#pragma once

#include <array>
#include <string>

namespace tvxtest {

// The sixteen lines of the help text, as the user must see them.
inline const std::array<std::string, 16> kHelpLines = {
    "TOVRINAX  Written by Orrick, Velmark.  Command syntax: ",
    "  TOVRINAX control_file",
    "    [ /Flist_file [ /OVERWRITE | /APPEND | /-OVERWRITE | /OVERASK ] ]",
    "    [ /FULL ] [ /ALL ] [ /Q ] [ /? ]",
    "where:",
    "  control_file is complete name of control card file",
    "  /Flist_file  specs file name to write out all files considered and",
    "               their disposition (by default, nothing saved)",
    "  /OVERWRITE   says to overwrite file_list if it exists already",
    "  /APPEND      says to append to file_list if it exists already",
    "  /-OVERWRITE  says to abort if the output file exists already",
    "  /OVERASK     says to prompt if the output file exists already; default",
    "  /FULL        says to give all comparative info in file_list",
    "  /ALL         says to copy everything regardless",
    "  /Q           says to suppress the file-by-file status reports",
    "  /? or /HELP or HELP gives you this syntactical help",
};

// What --help and -h print after them: the options this host adds, its
// environment variables, then where the manual is.
inline const std::array<std::string, 9> kHostHelpLines = {
    "/L                says to list what a run would do, and to change nothing",
    "/S                says to cover the subdirectories too, at every depth",
    "/E                says as /S, and to make every subdirectory, also empty ones",
    "/H                says to find hidden files and directories too",
    "/C                says to carry on past a copy that fails (exit status 2)",
    "/J                says to write a record of the run: /Jname, JSON Lines",
    "TOVRINAX_DRIVES   maps drive letters to directories: D=/media/backup;E=/srv/e",
    "TOVRINAX_THREADS  how many threads look ahead at the files (1 to 256)",
    "See man tovrinax.",
};

}  // namespace tvxtest
