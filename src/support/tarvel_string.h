// A text kept in two forms at once: narrow in the machine's ANSI code page and wide in UTF-16,
// brought into step on every change, so that callers on either side of the platform's narrow
// and wide interfaces read it without converting.
//
// Construction or assignment from one side converts to the other: from narrow text with
// MultiByteToWideChar (ANSI code page, precomposed), which must give exactly one unit per byte
// (else error 13); from wide text with WideCharToMultiByte into at most 2 bytes per unit plus
// the terminator. Copying and appending take each form from the other string's same form.
// Every failure raises CTarvelException: 14 when a conversion buffer cannot be had, the
// platform's last error when a conversion fails, 13 for anything else. Nothing is logged.
//
// Positions and lengths are 32-bit; a search that finds nothing answers npos (0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <string>

#include "platform/win/types.h"

class CTarvelString {
 public:
  static constexpr DWORD npos = 0xFFFFFFFF;
  enum BackslashText { kBackslash };

  CTarvelString();
  CTarvelString(const char* narrow);
  CTarvelString(const WCHAR* wide);
  explicit CTarvelString(BackslashText);
  CTarvelString(const CTarvelString& other);
  CTarvelString& operator=(const CTarvelString& other);

  virtual ~CTarvelString();
  // Both forms equal (letter case ignored by CTarvelCiString).
  virtual bool Equals(const CTarvelString& other) const;
  // Narrow this < other and wide this < other.
  virtual bool LessThan(const CTarvelString& other) const;
  // Narrow other < this and wide other < this.
  virtual bool GreaterThan(const CTarvelString& other) const;
  // The narrow length when it equals the wide length, else npos.
  virtual DWORD Length() const;
  // First position of text at or after start.
  virtual DWORD FindWide(const WCHAR* text, DWORD start) const;
  virtual DWORD FindNarrow(const char* text, DWORD start) const;
  // The narrow search of other's narrow text, when the wide search of other's wide text finds
  // the same position; else npos.
  virtual DWORD Find(const CTarvelString& other, DWORD start) const;
  // Last position of text at or before start.
  virtual DWORD FindLastWide(const WCHAR* text, DWORD start) const;
  virtual DWORD FindLastNarrow(const char* text, DWORD start) const;
  virtual DWORD FindLast(const CTarvelString& other, DWORD start) const;

  void Assign(const CTarvelString& other);
  void Assign(const char* narrow);
  void Assign(const WCHAR* wide);
  void Append(const CTarvelString& other);
  void Append(const WCHAR* wide);
  void AppendBackslash();
  // The UTF-16 unit at index of the wide form.
  WCHAR CharAt(DWORD index) const;
  static CTarvelString Concat(const CTarvelString& a, const CTarvelString& b);
  static CTarvelString Concat(const CTarvelString& a, const char* narrow);

  const char* Narrow() const { return narrow_.c_str(); }
  const WCHAR* Wide() const { return wide_.c_str(); }
  const std::string& NarrowText() const { return narrow_; }
  const std::u16string& WideText() const { return wide_; }

 protected:
  // The operations of both classes, with or without letter case.
  bool EqualsAs(const CTarvelString& other, bool ignoreCase) const;
  bool LessAs(const CTarvelString& a, const CTarvelString& b, bool ignoreCase) const;
  DWORD FindWideAs(const WCHAR* text, DWORD start, bool ignoreCase, bool backwards) const;
  DWORD FindNarrowAs(const char* text, DWORD start, bool ignoreCase, bool backwards) const;
  DWORD FindAs(const CTarvelString& other, DWORD start, bool ignoreCase, bool backwards) const;

 private:
  void FromNarrow(const char* narrow);
  void FromWide(const WCHAR* wide);

  std::string narrow_;
  std::u16string wide_;
  // Embedding layouts reserve 88 bytes per string.
  std::byte reserved_[16] = {};
};
static_assert(sizeof(CTarvelString) == 88);

// Comparisons and searches on the upper-case forms (C-locale upper case for narrow
// characters, the platform's upper case for UTF-16 units).
class CTarvelCiString : public CTarvelString {
 public:
  using CTarvelString::CTarvelString;
  CTarvelCiString(const CTarvelString& other) : CTarvelString(other) {}


  bool Equals(const CTarvelString& other) const override { return EqualsAs(other, true); }
  bool LessThan(const CTarvelString& other) const override { return LessAs(*this, other, true); }
  bool GreaterThan(const CTarvelString& other) const override { return LessAs(other, *this, true); }
  DWORD FindWide(const WCHAR* text, DWORD start) const override { return FindWideAs(text, start, true, false); }
  DWORD FindNarrow(const char* text, DWORD start) const override { return FindNarrowAs(text, start, true, false); }
  DWORD Find(const CTarvelString& other, DWORD start) const override { return FindAs(other, start, true, false); }
  DWORD FindLastWide(const WCHAR* text, DWORD start) const override { return FindWideAs(text, start, true, true); }
  DWORD FindLastNarrow(const char* text, DWORD start) const override { return FindNarrowAs(text, start, true, true); }
  DWORD FindLast(const CTarvelString& other, DWORD start) const override { return FindAs(other, start, true, true); }
};
static_assert(sizeof(CTarvelCiString) == 88);
