// The XML configuration of managed printers (a file among the driver's files, named by the
// printer description). Loaded once per settings load; answers the item records of a feature for
// the printer's model and the margin text of a page size.
//
// The file is text in the ANSI code page. The document element is "device"; the file counts only
// when "device/software/component" has a child "name" reading "Tarvel". Features are
// "//helper/features/feature" elements identified by their child "name" (compared without
// regard to case). An item feature holds "prn_grp" groups whose "models" attribute lists model
// names or model-name hashes; a group holds "fname" items with "option" children. A switch
// feature holds a "switch" with "case" children and at most one "case_default", each with a
// "data" text.
#pragma once

#include <pugixml.hpp>

#include "platform/win/types.h"

namespace qv::config {

// One item of a model group; every text and array is a block (config/block.h). The caller
// frees the records and their array with FreeXmlItems.
struct XmlItem {
  WCHAR* name;          // attribute "name" of the "fname" element
  WCHAR* defaultValue;  // attribute "default"
  WCHAR** optionNames;  // attribute "name" of each "option" child, in document order
  WCHAR** optionValues; // attribute "value" of each "option" child
  LONG optionCount;
};

void FreeXmlItems(XmlItem** items, int count);

class CQVXmlParserCommon {
 public:
  // The number of selections made when the file is loaded.
  static constexpr int kListCount = 26;

  // Loads the file (the object is usable whether or not that works). COM is initialised for
  // the calling thread first and undone by the destructor; object and thread belong together.
  explicit CQVXmlParserCommon(const WCHAR* filePath);
  CQVXmlParserCommon(const CQVXmlParserCommon&) = delete;
  CQVXmlParserCommon& operator=(const CQVXmlParserCommon&) = delete;
  virtual ~CQVXmlParserCommon();

  bool IsLoaded() const { return loaded_ != 0; }

  // The data text of the "QV_Emulate_Margins" feature's "Paper_Dimensions" switch for the page
  // size ("8.50x11.00"), or of its "case_default"; *out is a new text (FreeBlock). False
  // without a page size.
  bool QueryMargins(const WCHAR* pageSize, WCHAR** out);
  // The items of the feature's first model group that lists the model (upper-cased in place) or
  // its hash. Without items or count: whether such a group exists.
  bool QueryItems(const WCHAR* feature, WCHAR* model, XmlItem*** items, int* count);

  // The steps the queries are made of.
  pugi::xml_node FindFeature(const WCHAR* name) const;
  // With a name: the parent of the first "name" element below the node's children called
  // element whose text equals name (none found: an empty node, still true). Without a name: the
  // first child called element. False when the selection fails.
  bool FindChildByName(pugi::xml_node node, const char* element, const WCHAR* name, pugi::xml_node* out) const;
  pugi::xml_node FindModelGroup(const WCHAR* feature, WCHAR* model) const;
  static void ReadItem(pugi::xml_node fname, XmlItem& record);
  // length + 1 with a new text (FreeBlock), or 0 when the node has no such attribute.
  static int GetAttribute(pugi::xml_node node, const char* attribute, WCHAR** out);
  // The user's country code (LOCALE_ICOUNTRY); 1 when it cannot be read.
  static int GetCountryCode();

  const pugi::xpath_node_set& List(int index) const { return lists_[index]; }

 private:
  void Load();
  bool SelectLists();

  BOOL loaded_ = 0;
  BOOL comInitialised_ = 0;
  WCHAR* filePath_ = nullptr;
  pugi::xml_document document_;
  pugi::xml_node component_;
  pugi::xpath_node_set lists_[kListCount];
};

}  // namespace qv::config
