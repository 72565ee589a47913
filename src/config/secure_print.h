// The per-job link to the driver's secure-print library (QVSPW130.DLL in the driver folder),
// which encrypts the captured job. Made by the document-start hook, released at document end.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace qv::config {

// The library's entry point: the printer, the captured job file, the job text. Non-zero on
// success.
using EncryptFileAndPrintProc = int (*)(HANDLE printer, const WCHAR* fileName, const WCHAR* jobText);

struct SecurePrintSession {
  HMODULE library = nullptr;
  EncryptFileAndPrintProc encryptFileAndPrint = nullptr;
  DWORD jobId = 0;
  std::u16string jobText;  // empty until taken
};

// Loads the library and finds "EncryptFileAndPrint" (true at once when loaded already). A
// library without the entry point stays loaded until ReleaseSession.
bool LoadEncryptionLibrary(SecurePrintSession& session);
// Takes the job text: everything after "/j=" in the job's parameters. The parameters keep the
// marker and lose what followed it (or are emptied when they start with it), and the job record
// is written back. True at once when the text was taken before; false, with no text taken, when
// the record cannot be written back (the text would still be readable in the queue).
bool TakeJobText(SecurePrintSession& session, HANDLE printer);
// Forgets the entry point, frees the library, clears the job text.
void ReleaseSession(SecurePrintSession& session);

}  // namespace qv::config
