// qvdevmode: shows, packs, converts and merges private device modes for support engineers.
// Exit codes: 0 done, 2 bad input (a file that cannot be read or holds no valid input; nothing
// is written), 1 anything else: the output could not be written (no file is left behind) or the
// machine cannot be used (no machine, a damaged or busy one) — the same rule as qvmachine.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "devmode_tool/devmode_commands.h"
#include "devmode_tool/devmode_json.h"
#include "devmode_tool/public_devmode_json.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/machine/tool_machine.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;
using qv::devmode::DevModeInputError;

// Reads the whole file. Whatever keeps it from being read (missing, a folder, a read error) is
// bad input named by the file. A folder opens like a file here and fails only when read: the
// file buffer then throws, which istream::read turns into badbit.
std::vector<BYTE> ReadBytes(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw DevModeInputError(path + ": is a folder, not a file");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw DevModeInputError(path + ": cannot be read" + (errno ? std::string(" (") + std::strerror(errno) + ")" : ""));
  }
  std::vector<BYTE> bytes;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk), in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  if (in.bad()) throw DevModeInputError(path + ": cannot be read (read error)");
  return bytes;
}

nlohmann::json ReadJson(const std::string& path) {
  const std::vector<BYTE> bytes = ReadBytes(path);
  try {
    return nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::parse_error& e) {
    throw DevModeInputError(path + ": " + e.what());
  }
}

// Writes beside the target and renames, so that a failed write leaves neither a partial file nor
// the temporary one. Answers "" on success, else why the file could not be written.
std::string WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  const fs::path tmp = fs::path(path).concat(".tmp");
  std::error_code ec;
  {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return tmp.string() + " cannot be made" + (errno ? std::string(": ") + std::strerror(errno) : "");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return "write error";
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return ec.message();
  }
  return "";
}

// The user name and country of the defaults, and the printers of a merge, come from the machine:
// --machine DIR, else $QV_MACHINE, else the user's own machine (made with the sample printer).
// A machine that cannot be used is no fault of the command's input: MachineError, exit 1.
void BindMachine(const std::string& dir) { qv::machine::OpenToolMachine(dir); }

// Errors in what a file holds are reported with the file's name.
template <typename F>
auto InFile(const std::string& path, F work) {
  try {
    return work();
  } catch (const DevModeInputError& e) {
    const std::string what = e.what();
    if (what.rfind(path + ":", 0) == 0) throw;
    throw DevModeInputError(path + ": " + what);
  }
}

DEVMODEW PublicDevMode(const std::string& path) {
  if (path.empty()) return qv::devmode::DefaultPublicDevMode();
  try {
    return qv::devmode::PublicDevModeFromJson(ReadJson(path));
  } catch (const qv::devmode::FieldError& e) {
    throw DevModeInputError(path + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows, packs and converts private device modes"};
  app.require_subcommand(1);
  std::string input, output, machine, publicJson, field, printer, asProcess;
  bool expanded = false, convertMode = false;

  auto* show = app.add_subcommand("show", "Print a stored or expanded record as JSON");
  show->add_option("FILE", input, "device-mode file")->required();
  show->add_option("--field", field, "print only this field");

  auto* def = app.add_subcommand("default", "Write a default record in stored form");
  def->add_option("--public", publicJson, "public device mode (JSON with DEVMODEW field names)");
  def->add_option("-o,--output", output, "output file")->required();

  auto* pack = app.add_subcommand("pack", "Apply JSON fields to the defaults and write the record");
  pack->add_option("JSON", input, "fields as qvdevmode show prints them")->required();
  pack->add_option("--public", publicJson, "public device mode (JSON with DEVMODEW field names)");
  pack->add_option("-o,--output", output, "output file")->required();
  pack->add_flag("--expanded", expanded, "write the 14000-byte expanded record instead of the stored form");

  auto* convert = app.add_subcommand("convert", "Convert an older layout to the current one (stored form)");
  convert->add_option("FILE", input, "device-mode file of an older layout")->required();
  convert->add_option("--public", publicJson, "public device mode (JSON with DEVMODEW field names)");
  convert->add_option("-o,--output", output, "output file")->required();

  auto* merge = app.add_subcommand(
      "merge", "Run the driver's merge of a device mode on a printer of the machine; print the public device mode");
  merge->add_option("FILE", input, "device-mode file (stored form, or a 14000-byte expanded record)")->required();
  merge->add_option("--printer", printer, "printer of the machine")->required();
  merge->add_option("--public", publicJson, "public device mode (JSON with DEVMODEW field names)");
  merge->add_flag("--convert", convertMode, "OEMDM_CONVERT instead of OEMDM_MERGE");
  merge->add_option("--as-process", asProcess,
                    "run as this program, e.g. C:\\Windows\\System32\\spoolsv.exe for the spooler");
  merge->add_option("-o,--output", output, "output file (stored form)")->required();

  for (auto* sub : {def, pack, convert, merge}) {
    sub->add_option("--machine", machine, "emulated machine (default: $QV_MACHINE, else the per-user machine)");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  std::vector<BYTE> result;
  try {
    if (*show) {
      const auto json = InFile(input, [&] {
        const auto record = qv::devmode::LoadDevMode(ReadBytes(input));
        return field.empty() ? qv::devmode::ShowDevMode(record) : qv::devmode::ShowField(record, field);
      });
      std::cout << json.dump(2) << "\n";
      return 0;
    }
    BindMachine(machine);
    const DEVMODEW publicDM = PublicDevMode(publicJson);
    if (*def) {
      result = qv::devmode::DefaultDevMode(publicDM);
    } else if (*pack) {
      result = InFile(input, [&] { return qv::devmode::PackDevMode(ReadJson(input), publicDM, expanded); });
    } else if (*merge) {
      if (!asProcess.empty()) qv::kernel::SetProcessImagePath(qv::text::FromUtf8(asProcess));
      qv::devmode::RequirePrinter(qv::text::FromUtf8(printer));
      const auto merged = InFile(input, [&] {
        return qv::devmode::MergeDevMode(ReadBytes(input), qv::text::FromUtf8(printer), publicDM, convertMode);
      });
      result = merged.stored;
      // The driver falls back without a word; a support engineer needs to know.
      if (!merged.fallback.empty()) {
        std::cerr << "qvdevmode: warning: " << input << ": " << merged.fallback
                  << "; the driver would use the defaults, and so does this merge\n";
      }
      std::cout << qv::devmode::PublicDevModeToJson(merged.publicOut).dump(2) << "\n";
    } else {
      result = InFile(input, [&] { return qv::devmode::ConvertDevMode(qv::devmode::LoadDevMode(ReadBytes(input)), publicDM); });
    }
  } catch (const DevModeInputError& e) {
    std::cerr << "qvdevmode: " << e.what() << "\n";
    return 2;
  } catch (const qv::machine::MachineError& e) {
    std::cerr << "qvdevmode: " << e.what() << "\n";
    if (const std::string advice = qv::machine::MachineAdvice(e); !advice.empty())
      std::cerr << "qvdevmode: " << advice << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "qvdevmode: " << e.what() << "\n";
    return 1;
  }
  if (const std::string why = WriteBytes(output, result); !why.empty()) {
    std::cerr << "qvdevmode: " << output << ": cannot be written (" << why << "); nothing was written\n";
    return 1;
  }
  return 0;
}
