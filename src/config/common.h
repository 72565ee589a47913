// The common utility object: made on the stack for one call and handed to the writers and
// queries as their helper argument. It owns what it loaded itself (component libraries), its
// component object and its feature list, and releases them when it goes.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

// An element of the feature list and the component object: released through their virtual
// destructors.
class CQVFeatureElement {
 public:
  virtual ~CQVFeatureElement() = default;
};
class CQVComponentObject {
 public:
  virtual ~CQVComponentObject() = default;
};

struct CQVFeatureList {
  CQVFeatureElement** elements = nullptr;  // owned array of owned elements (new[] / new)
  int count = 0;
};

class CQVCommon {
 public:
  CQVCommon() = default;
  CQVCommon(const CQVCommon&) = delete;
  CQVCommon& operator=(const CQVCommon&) = delete;
  // Frees each library that this object loaded, destroys the component object and the feature
  // list's elements, and clears every field.
  virtual ~CQVCommon();

  DWORD dmcValue = 0;                 // device-management configuration value; set by nothing here
  HMODULE firstLibrary = nullptr;     // loaded by nothing here
  CQVFeatureList featureList;
  BOOL firstLibraryLoadedHere = 0;
  HMODULE resourceComponent = nullptr;  // LoadResourceComponent
  void* dmcState = nullptr;             // device-management state; set by nothing here
  BOOL resourceComponentLoadedHere = 0;
  CQVComponentObject* componentObject = nullptr;
};

// The helper object of the injection dispatcher and the escape hook.
class CQVRenderCommon : public CQVCommon {};

}  // namespace qv::config
