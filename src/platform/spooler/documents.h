// The document a printer handle is writing (StartDocPrinterW ... EndDocPrinter).
#pragma once

#include "platform/spooler/handles.h"

namespace qv::spooler {

// Ends the handle's document: the job stops spooling. The caller holds handle.mutex and the
// handle has a document.
void EndDocument(PrinterHandle& handle);

}  // namespace qv::spooler
