#include "config/common.h"

#include "platform/kernel/module.h"

namespace qv::config {

CQVCommon::~CQVCommon() {
  if (firstLibraryLoadedHere && firstLibrary) FreeLibrary(firstLibrary);
  firstLibrary = nullptr;
  firstLibraryLoadedHere = 0;
  if (resourceComponentLoadedHere && resourceComponent) FreeLibrary(resourceComponent);
  resourceComponent = nullptr;
  resourceComponentLoadedHere = 0;
  delete componentObject;
  componentObject = nullptr;
  dmcState = nullptr;
  for (int i = 0; i < featureList.count; ++i) {
    delete featureList.elements[i];
    featureList.elements[i] = nullptr;
  }
  delete[] featureList.elements;
  featureList.elements = nullptr;
  featureList.count = 0;
}

}  // namespace qv::config
