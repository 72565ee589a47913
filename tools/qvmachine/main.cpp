// qvmachine: creates emulated machines, imports printer definitions (JSON), shows machines,
// reads and writes printer data and installs in-process COM components. The work is in platform/machine; this maps errors to exit codes:
// 0 success, 2 bad input (definition, printer, type, value), 1 anything else (no such machine, a
// machine that is busy or cannot be created, a damaged machine.db).
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/machine/machine_json.h"
#include "platform/machine/printer_json.h"
#include "platform/machine/tool_machine.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/text/utf_check.h"

namespace {

using qv::machine::InputError;
using qv::machine::Machine;
using qv::text::FromUtf8;

constexpr int kBadInput = 2;
constexpr int kFailure = 1;

// A folder opens like a file here and fails only when read, so it is named as such; a read
// error is noticed rather than taken for an empty definition.
std::string ReadDefinition(const std::string& file) {
  const std::string what = "; give the path of a printer definition (JSON)";
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) throw InputError({file + " is a folder" + what});
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError({"cannot read " + file + what});
  std::string text;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk), in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw InputError({"cannot read " + file + " (read error)" + what});
  return text;
}

// Names from the command line, refused rather than stored with replacement characters.
std::u16string Utf8Argument(const char* what, const std::string& text) {
  if (!qv::text::IsWellFormedUtf8(text)) throw InputError({std::string(what) + " is not UTF-8 text; nothing was stored"});
  return FromUtf8(text);
}

// "{877A5D52-5F6F-4175-907D-A6AC4E8F1171}" (braces optional), upper-cased and in braces.
std::u16string ClassIdArgument(const std::string& text) {
  std::string id = text.size() == 38 && text.front() == '{' && text.back() == '}' ? text.substr(1, 36) : text;
  bool good = id.size() == 36;
  for (std::size_t i = 0; good && i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    good = dash ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
    id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
  }
  if (!good) throw InputError({"CLSID " + text + " is no class id; write it as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"});
  return FromUtf8("{" + id + "}");
}

// The module's bytes; a missing or unreadable file is bad input.
std::vector<BYTE> ReadModule(const std::string& file) {
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  if (std::filesystem::is_directory(file, ec) || !in) throw InputError({"cannot read the module " + file});
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A registry text as stored (UTF-16LE, up to its terminator); empty when missing or not a text.
std::u16string RegistryText(Machine& machine, std::u16string_view key, std::u16string_view name) {
  const auto value = machine.RegistryValueOf(qv::machine::Hive::LocalMachine, key, name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return {};
  std::u16string text(value->data.size() / 2, u'\0');
  std::memcpy(text.data(), value->data.data(), text.size() * 2);
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Creates emulated machines, imports printer definitions and reads and writes printer data"};
  app.require_subcommand(1);
  std::string dir, file, printer, path, type;
  std::vector<std::string> values;

  auto* create = app.add_subcommand("create", "Make a new machine in DIR");
  create->add_option("DIR", dir, "machine folder")->required();

  auto* import = app.add_subcommand("import", "Add the printer of a definition (JSON) to the machine in DIR");
  import->add_option("DIR", dir, "machine folder")->required();
  import->add_option("FILE", file, "printer definition")->required();

  auto* show = app.add_subcommand("show", "Print the machine (or one printer with its data) as JSON");
  show->add_option("DIR", dir, "machine folder")->required();
  show->add_option("PRINTER", printer, "printer name");

  auto* setData = app.add_subcommand("set-data", "Set a printer data value");
  setData->add_option("DIR", dir, "machine folder")->required();
  setData->add_option("PRINTER", printer, "printer name")->required();
  setData->add_option("PATH", path, "[KEY\\]NAME; the key defaults to PrinterDriverData")->required();
  setData->add_option("TYPE", type, "REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY")
      ->required();
  setData->add_option("VALUE", values, "the value (REG_MULTI_SZ: one word per string)")->expected(0, -1);

  auto* getData = app.add_subcommand("get-data", "Print a printer data value as JSON");
  getData->add_option("DIR", dir, "machine folder")->required();
  getData->add_option("PRINTER", printer, "printer name")->required();
  getData->add_option("PATH", path, "[KEY\\]NAME; the key defaults to PrinterDriverData")->required();

  std::string classId, installAs;
  auto* component = app.add_subcommand(
      "install-component",
      "Install an in-process COM server module into the machine in DIR and register it for CLSID "
      "(HKCR\\CLSID\\{...}\\InprocServer32); hosts load it from there (the usage-report class is "
      "{877A5D52-5F6F-4175-907D-A6AC4E8F1171}, its default module QVUsage.dll)");
  component->add_option("DIR", dir, "machine folder")->required();
  component->add_option("CLSID", classId, "class id")->required();
  component->add_option("FILE", file, "the module (a shared object)")->required();
  component->add_option("--as", installAs, "Windows path in the machine (default: C:\\Program Files\\Quenvalle\\Components\\<file name>)");

  auto* preview = app.add_subcommand(
      "install-preview",
      "Install the preview application (a host program, e.g. build/default/tools/qvpreview/qvpreview) into "
      "the machine in DIR as the program that HKLM\\SOFTWARE\\Quenvalle\\QV Folio Works (InstallDir, "
      "ExeName) names; both values are set to C:\\Program Files\\Quenvalle\\QV Folio Works and "
      "QVPreview.exe when missing. The plug-in starts it when printer data QVPrintProof is 1");
  preview->add_option("DIR", dir, "machine folder")->required();
  preview->add_option("FILE", file, "the program")->required();

  auto* restart = app.add_subcommand("restart", "Restart the machine in DIR (volatile registry keys vanish)");
  restart->add_option("DIR", dir, "machine folder")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "qvmachine: " << e.what() << "; run 'qvmachine --help' for the commands\n";
    return kBadInput;
  }

  try {
    if (*create) {
      Machine::Create(dir);
    } else if (*import) {
      // Read and check the whole definition before the machine is touched.
      auto definition = qv::machine::ParsePrinterDefinition(ReadDefinition(file), qv::machine::FilesBeside(file));
      auto machine = Machine::Open(dir);
      std::cout << qv::machine::DescribeImport(qv::machine::ImportPrinterDefinition(*machine, definition));
    } else if (*show) {
      std::u16string name = Utf8Argument("PRINTER", printer);
      auto machine = Machine::Open(dir);
      std::cout << qv::machine::ShowMachine(*machine, printer.empty() ? std::nullopt : std::optional(std::u16string_view(name)));
    } else if (*setData) {
      auto value = qv::machine::ValueFromArguments(type, values);
      const std::u16string name = Utf8Argument("PRINTER", printer), where = Utf8Argument("PATH", path);
      auto machine = Machine::Open(dir);
      qv::machine::SetPrinterDataAt(*machine, name, where, value);
    } else if (*getData) {
      const std::u16string name = Utf8Argument("PRINTER", printer), where = Utf8Argument("PATH", path);
      auto machine = Machine::Open(dir);
      std::cout << qv::machine::ValueToJson(qv::machine::PrinterDataAt(*machine, name, where)) << "\n";
    } else if (*component) {
      const std::u16string clsid = ClassIdArgument(classId);
      const std::u16string where = installAs.empty()
                                       ? u"C:\\Program Files\\Quenvalle\\Components\\" +
                                             FromUtf8(std::filesystem::path(file).filename().string())
                                       : Utf8Argument("--as", installAs);
      const std::vector<BYTE> bytes = ReadModule(file);
      auto machine = Machine::Open(dir);
      machine->WriteFile(where, bytes);
      machine->SetRegistryString(qv::machine::Hive::ClassesRoot, u"CLSID\\" + clsid + u"\\InprocServer32", u"", where);
      machine->SetRegistryString(qv::machine::Hive::ClassesRoot, u"CLSID\\" + clsid + u"\\InprocServer32",
                                 u"ThreadingModel", u"Both");
    } else if (*preview) {
      constexpr std::u16string_view kKey = u"SOFTWARE\\Quenvalle\\QV Folio Works";
      const std::vector<BYTE> bytes = ReadModule(file);
      auto machine = Machine::Open(dir);
      std::u16string folder = RegistryText(*machine, kKey, u"InstallDir");
      std::u16string name = RegistryText(*machine, kKey, u"ExeName");
      if (folder.empty()) {
        folder = u"C:\\Program Files\\Quenvalle\\QV Folio Works";
        machine->SetRegistryString(qv::machine::Hive::LocalMachine, kKey, u"InstallDir", folder);
      }
      if (name.empty()) {
        name = u"QVPreview.exe";
        machine->SetRegistryString(qv::machine::Hive::LocalMachine, kKey, u"ExeName", name);
      }
      const std::u16string where = folder + u"\\" + name;
      machine->WriteFile(where, bytes);
      const auto host = machine->HostPath(where);
      std::error_code error;
      if (host) {
        std::filesystem::permissions(*host, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec,
                                     error);
      }
      if (!host || error) throw std::runtime_error("cannot make " + qv::text::ToUtf8(where) + " a program");
      std::cout << qv::text::ToUtf8(where) << "\n";
    } else if (*restart) {
      Machine::Open(dir)->Restart();
    }
  } catch (const InputError& e) {
    for (const auto& problem : e.Problems()) std::cerr << "qvmachine: " << problem << "\n";
    if (*import) std::cerr << "qvmachine: nothing was imported; correct " << file << " and run the import again\n";
    return kBadInput;
  } catch (const qv::machine::MachineError& e) {
    std::cerr << "qvmachine: " << e.what() << "\n";
    std::string advice = *create && e.Fault() != qv::machine::MachineFault::Busy
                             ? "choose a new or empty folder for the machine"
                             : qv::machine::MachineAdvice(e);
    if (!advice.empty()) std::cerr << "qvmachine: " << advice << "\n";
    return kFailure;
  } catch (const std::exception& e) {
    std::cerr << "qvmachine: " << e.what() << "\n";
    return kFailure;
  }
  return 0;
}
