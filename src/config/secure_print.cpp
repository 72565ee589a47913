#include "config/secure_print.h"

#include "config/block.h"
#include "config/job_info.h"
#include "platform/kernel/module.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {

bool LoadEncryptionLibrary(SecurePrintSession& session) {
  if (session.library) return session.encryptFileAndPrint != nullptr;
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::u16string directory(needed / 2 + 1, u'\0');
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory.data()), needed, &needed))
    return false;
  std::u16string path = std::u16string(qv::text::View(directory.c_str())) + u"\\3\\QVSPW130.DLL";
  session.library = LoadLibraryW(path.c_str());
  if (!session.library) return false;
  session.encryptFileAndPrint =
      qv::kernel::ProcAs<EncryptFileAndPrintProc>(GetProcAddress(session.library, "EncryptFileAndPrint"));
  return session.encryptFileAndPrint != nullptr;
}

bool TakeJobText(SecurePrintSession& session, HANDLE printer) {
  if (!printer) return false;
  if (!session.jobText.empty()) return true;
  JOB_INFO_2W* job = nullptr;
  if (!GetJobInfo2(printer, session.jobId, &job, nullptr)) return false;
  bool taken = false;
  if (WCHAR* parameters = job->pParameters) {
    if (WCHAR* marker = qv::text::Find(parameters, u"/j=")) {
      std::u16string text(qv::text::View(marker + 3));
      // The marker stays and its value goes; parameters that start with it are emptied (a null
      // text would leave the stored parameters as they were).
      if (marker > parameters) marker[3] = 0;
      else parameters[0] = 0;
      // The text counts as taken only once it is gone from the queue; until then a later call
      // tries again.
      if (SetJobInfo2(printer, session.jobId, job)) {
        session.jobText = std::move(text);
        taken = true;
      }
    }
  }
  FreeBlock(job);
  return taken;
}

void ReleaseSession(SecurePrintSession& session) {
  session.encryptFileAndPrint = nullptr;
  if (session.library) FreeLibrary(session.library);
  session.library = nullptr;
  session.jobText.clear();
}

}  // namespace qv::config
