// The server list: the download servers a catalogue may use, shipped as a
// plain text file in the program folder ("Serverlist_<language>.txt", else
// "Serverlist.txt"). One server per line: a host (optionally ":" and a
// port), a single space and the seconds its speed test may take, e.g.
//   download1.example 30
//   download2.example:8080
// A line without seconds, or whose second field is no integer (two spaces
// leave it empty), allows 60.
#pragma once

#include <QList>
#include <QString>

struct ServerEntry {
    QString host;
    int seconds = 60;
    double speed = 0.0;  // KB/s of the last test download; 0.0 until tested
};

// The entries of a server list text, in order. The text is split at line
// feeds (a CR before one is dropped) and each line at single spaces, empty
// fields kept; further fields are ignored. Lines with an empty host (blank
// lines, the empty last line after a final line feed, a line that starts
// with a space) give no entry: such a server could only fail its test, and
// chosen as the fastest it would leave the program without a download host.
QList<ServerEntry> ParseServerList(const QString& text);
