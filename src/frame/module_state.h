// What keeps the module loaded: the server lock count (IClassFactory::LockServer) and the
// objects alive (class factories and plug-in objects). DllCanUnloadNow answers S_OK only when
// both are 0, so the module is never unloaded under an object whose code it holds.
#pragma once

namespace qv::frame {

void LockModule(bool lock);
void ObjectCreated();
void ObjectDestroyed();
bool ModuleCanUnload();

}  // namespace qv::frame
