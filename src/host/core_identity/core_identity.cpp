// The replacement core driver's identity in a machine: the module installed as the driver's main
// file (PSCRIPT5.DLL). It holds no code that anything calls; its resource section carries the
// version that the job header's driver comment reports for the core driver.
extern "C" __attribute__((visibility("default"))) int QvCoreDriverIdentity() { return 1; }
