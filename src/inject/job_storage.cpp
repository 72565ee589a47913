#include "inject/job_storage.h"

#include <cstdio>
#include <iterator>

#include "devmode/text_copy.h"
#include "device/environment.h"
#include "inject/device_facts.h"
#include "inject/outside_text.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::inject {

namespace {

// Texts of the job's PJL are measured as the buffers they were kept in, terminator included.
constexpr std::size_t kValueBytes = 50;
constexpr std::size_t kPinBytes = 10;
constexpr std::size_t kNumberBytes = 5;
constexpr std::size_t kJobTextBytes = 16;

std::u16string_view Bounded(const WCHAR* text, std::size_t capacity) {
  return {text, qv::devmode::BoundedLength(text, capacity)};
}

// A line from a fixed head, a quoted outside value and LF, appended whole or not at all.
void AppendQuoted(JobStorageBlock& block, const char* head, const std::string& value) {
  const size_t mark = block.Mark();
  if (!block.Append(head) || !block.Append("\"") || !block.Append(value) || !block.Append("\"\n")) block.Rollback(mark);
}

void AppendIdentity(JobStorageBlock& block, const JobStorageTexts& texts) {
  AppendQuoted(block, "@PJL SET USERNAME=", texts.user);
  AppendQuoted(block, "@PJL SET JOBNAME=", texts.job);
}

void AppendHoldKey(JobStorageBlock& block, const JobStorageTexts& texts) {
  AppendQuoted(block, "@PJL SET HOLDKEY=", texts.pin);
}

// The counter as numbered jobs advance it at the start of the job: past 99 it starts again at 2.
void AdvanceCounterForJob(HANDLE printer, const OEMDevMode& dm) {
  const qv::device::WindowsKind kind = qv::device::Environment::Instance().GetWindowsKind();
  if (dm.pdlType != 3 || (kind != qv::device::kWindowsOther5x && kind != qv::device::kWindows2000) ||
      dm.customJobName != 0)
    return;
  const std::optional<LONG> n = ReadJobCounter(printer);
  if (!n || dm.jobCountFrozen != 0) return;
  WriteJobCounter(printer, *n + 1 > 99 ? 2 : *n + 1);
}

}  // namespace

bool IsMultiFunctionPrinter(DEVOBJ* pdevobj) {
  const std::optional<std::u16string> productClass = FeatureOption(pdevobj, u"ProductClass");
  return OptionIs(productClass, u"CanonMFD") || OptionIs(productClass, u"QVMFD");
}

std::string PinText(LONG pin) {
  char text[kPinBytes];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(pin));
  return text;
}

std::string StorageValueText(std::u16string_view text, DWORD encodingIndex) {
  const std::optional<std::string> value = PjlValueText(text, encodingIndex);
  if (!value) return {};
  return Utf8Prefix(*value, kValueBytes - 1);
}

std::string NumberedJobText(const std::string& job, DWORD number) {
  char digits[kNumberBytes];
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(number));
  // Every cut ends between characters, so a name in a multi-byte script never ends half a
  // character in front of the number.
  const std::string joined = Utf8Prefix(job + digits, kValueBytes - 1);
  if (joined.size() < kJobTextBytes) return joined;
  const long keep = 32 - static_cast<long>(joined.size());
  std::string text = keep > 0 ? Utf8Prefix(joined, static_cast<std::size_t>(keep)) : std::string();
  text += digits;
  return Utf8Prefix(text, kJobTextBytes);
}

void AppendJobStorageBlock(JobStorageBlock& block, const OEMDevMode& dm, const JobStorageTexts& texts,
                           bool multiFunction) {
  if (dm.jobRetentionInstalled == 1) {
    switch (dm.jobStorageMode) {
      case 0:
        if (!multiFunction) block.Append("@PJL SET HOLD=OFF\n");
        break;
      case 1:
        block.Append(dm.printerModel == 4 ? "@PJL SET HOLDJOB=ON\n" : "@PJL SET HOLD=PROOF\n");
        AppendIdentity(block, texts);
        break;
      case 2:
        if (multiFunction) {
          if (dm.usePin != 0) {
            AppendQuoted(block, "@PJL COMMENT CANPJL SET USERNAME=", texts.user);
            AppendQuoted(block, "@PJL COMMENT CANPJL SET DOCNAME=", texts.job);
            block.Append("@PJL COMMENT CANPJL SET SECUREPASSWD=" + texts.pin + "\n");
          }
        } else {
          block.Append(dm.usePin == 0 && dm.securePrint == 0 ? "@PJL SET HOLD=PROOF\n" : "@PJL SET HOLD=ON\n");
          block.Append("@PJL SET HOLDTYPE=PRIVATE\n");
          if (dm.usePin != 0) AppendHoldKey(block, texts);
        }
        AppendIdentity(block, texts);
        break;
      case 3:
        block.Append("@PJL SET HOLD=ON\n");
        block.Append("@PJL SET HOLDTYPE=PUBLIC\n");
        AppendIdentity(block, texts);
        break;
      case 4:
        block.Append("@PJL SET HOLD=STORE\n");
        if (dm.usePin != 0 || dm.securePrint != 0) {
          block.Append("@PJL SET HOLDTYPE=PRIVATE\n");
          if (dm.usePin != 0) AppendHoldKey(block, texts);
        }
        AppendIdentity(block, texts);
        break;
      default:
        break;
    }
  }
  if (dm.jobCountFrozen != 0 && dm.duplicateJobCheck == 1 && !multiFunction && dm.jobStorageMode != 0)
    block.Append(dm.duplicateJobAppend == 1 ? "@PJL SET DUPLICATEJOB = APPEND\n" : "@PJL SET DUPLICATEJOB = REPLACE\n");
}

void WriteJobStorage(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr) return;
  const OEMDevMode& dm = *devmode;

  const bool multiFunction = IsMultiFunctionPrinter(pdevobj);
  JobStorageTexts texts;
  texts.pin = PinText(dm.pin);
  texts.user = StorageValueText(Bounded(dm.storeUserName, std::size(dm.storeUserName)), pdev->iPJLEncoding);
  texts.job = dm.customJobName != 0
                  ? StorageValueText(Bounded(dm.storeJobName, std::size(dm.storeJobName)), pdev->iPJLEncoding)
                  : StorageValueText(Bounded(pdev->wszJobName, kJobNameUnits), pdev->iPJLEncoding);

  if (dm.jobStorageMode != 0 && dm.jobNumbering != 0) {
    AdvanceCounterForJob(pdevobj->hPrinter, dm);
    if (dm.jobCountFrozen == 0 && !multiFunction && dm.customJobName == 0 && dm.jobNumbering == 1)
      texts.job = NumberedJobText(texts.job, dm.jobCounterNew);
  }

  JobStorageBlock block;
  AppendJobStorageBlock(block, dm, texts, multiFunction);
  WriteThroughHelper(pdev->pOEMHelp, pdevobj, block);
  if (dm.jobCountFrozen == 0) WriteThroughHelper(pdev->pOEMHelp, pdevobj, block);
}

}  // namespace qv::inject
