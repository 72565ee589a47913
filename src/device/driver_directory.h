// Where printer drivers live: the driver folder of a print server, and whether a path lies in
// a clustered spooler's folder instead of this machine's.
#pragma once

#include <string>

namespace qv::device {

// The printer driver folder of the server ("\\NAME"; a name without backslashes gets them;
// empty: this machine). False when the spooler does not answer.
bool GetServerDriverDirectory(const std::u16string& server, std::u16string& out);
// The path (lower-cased) does not contain this machine's driver folder (lower-cased). False
// when that folder cannot be read.
bool IsOutsideLocalDriverDirectory(const std::u16string& path);
// The cluster resource in a path outside the local driver folder: the text between the first
// "\spool\drivers\" (else "\print$\") and the next "\drivers\". False without one.
bool ClusterResourceFromPath(const std::u16string& path, std::u16string& out);

}  // namespace qv::device
