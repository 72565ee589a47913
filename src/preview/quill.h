// CQuill: the usage report of one job, sent to the usage-report component (usage_report.h).
//
// Call order (the end-of-document hook): construct; when Connect() answers true,
// SetApplicationName, SetModel, SetSerialNumber, SetCount, Report; destroy. The report never
// stops the job: without the component Connect answers false and Report sends nothing (and still
// answers true). Text conversions raise CTarvelException, which reaches the caller.
#pragma once

#include "platform/win/types.h"
#include "support/tarvel_string.h"

struct IQVUsageReport;
class COMWrapper;

class CQuill {
 public:
  CQuill();
  // Empties the texts and the count, releases the component and undoes this object's COM
  // initialisation of the thread.
  virtual ~CQuill();
  CQuill(const CQuill&) = delete;
  CQuill& operator=(const CQuill&) = delete;

  // Entry 0 = serial number "#" model, entry 2 = application name, entry 1 = count, then the
  // component's Prepare and Send. True with or without a component.
  virtual bool Report();
  // Initialises COM for the thread (multithreaded, through the COM initialisation helper) and
  // creates the component; true when it exists. Initialises at most once per object.
  virtual bool Connect();
  // Empty (or null) texts become "9999999999", "UnknownModel" and "UnknownAppName".
  virtual void SetSerialNumber(const WCHAR* text);
  virtual void SetModel(const WCHAR* text);
  virtual void SetApplicationName(const WCHAR* text);
  virtual void SetCount(DWORD count);

  const CTarvelString& SerialNumber() const { return serialNumber_; }
  const CTarvelString& Model() const { return model_; }
  const CTarvelString& ApplicationName() const { return applicationName_; }
  DWORD Count() const { return count_; }
  bool ComInitialized() const { return comInitialized_ != 0; }

 private:
  CTarvelString serialNumber_;
  CTarvelString model_;
  CTarvelString applicationName_;
  DWORD count_ = 0;
  IQVUsageReport* usageComponent_ = nullptr;
  BYTE comInitialized_ = 0;
  COMWrapper* comWrapper_ = nullptr;  // the thread's, once Connect pushed its record there
};
