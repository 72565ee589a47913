/*
 * Turns the JSON text of a printer definition into a PrinterDefinition, or throws an InputError
 * that lists what is wrong with it. A syntax error ends the work at once; after that, a Fields
 * object wraps each JSON object and the reader functions copy typed values from it into plain
 * structs. The readers share one Problems list and carry on after a problem, so one run can report
 * faults from many sections. Checks that compare finished entries, such as two values landing in
 * one registry place, run after the sections are read. A definition is returned only when the list
 * is empty, and the last steps before that fill in the jobs. "files" entries may take their
 * content through a source callback, and one such source is built at the end.
 */
#include "platform/machine/printer_json.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <map>
#include <set>

#include "platform/kernel/paths.h"
#include "platform/machine/registry_names.h"
#include "platform/machine/registry_store.h"
#include "platform/security/sid_text.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::machine {

using nlohmann::json;
using text::FromUtf8;
using text::ToUtf8;

namespace {

// Enough to fix a file in one go without burying the first problems.
constexpr std::size_t kMaxProblems = 25;

// Keeps the first kMaxProblems messages but goes on counting, so Throw can say how many were left
// out. With 30 problems the list holds 25 messages and a last line "... and 5 more".
class Problems {
 public:
  void Add(const std::string& path, const std::string& what) {
    if (list_.size() < kMaxProblems) list_.push_back(path + ": " + what);
    ++count_;
  }
  bool Empty() const { return count_ == 0; }
  // Moves the list into the exception, so the object is spent once this has been called.
  [[noreturn]] void Throw() {
    if (count_ > list_.size()) list_.push_back("... and " + std::to_string(count_ - list_.size()) + " more");
    throw InputError(std::move(list_));
  }

 private:
  std::vector<std::string> list_;
  std::size_t count_ = 0;
};

// The fields of one JSON object at a path. Unknown fields are reported when it is made; each
// reader reports a field of the wrong kind and leaves the target as it was.
class Fields {
 public:
  // Keeps references to the object and to the problem list, so both must outlive it; only the path
  // is its own. A value that is no object gives one message and clears valid_, after which Find
  // returns null for any field and the readers do nothing.
  Fields(const json& object, std::string path, Problems& problems, std::initializer_list<std::string_view> known)
      : object_(object), path_(std::move(path)), problems_(problems) {
    if (!object.is_object()) {
      // An empty path stands for the root of the document, which has no field name to show.
      problems_.Add(path_.empty() ? "the definition" : path_, "needs a JSON object");
      valid_ = false;
      return;
    }
    for (const auto& [name, value] : object.items()) {
      bool isKnown = false;
      for (auto k : known) isKnown = isKnown || k == name;
      if (!isKnown) problems_.Add(Path(name), "unknown field");
    }
  }

  bool Valid() const { return valid_; }
  // Builds the name that messages use: "forms[2]" and "name" give "forms[2].name", while at the
  // root "printer" stays "printer".
  std::string Path(std::string_view field) const { return path_.empty() ? std::string(field) : path_ + "." + std::string(field); }
  // The pointer leads into the parsed document and lives as long as that does. A JSON null counts
  // as present, so the readers report it as the wrong kind and not as missing.
  const json* Find(std::string_view field) const {
    if (!valid_) return nullptr;
    auto it = object_.find(field);
    return it == object_.end() ? nullptr : &*it;
  }
  bool Has(std::string_view field) const { return Find(field) != nullptr; }

  // A string field; with required, a missing or empty one is a problem.
  void String(std::string_view field, std::u16string& out, bool required = false) {
    const json* v = Find(field);
    if (!v) {
      // Without the valid_ test, a value that is no object would also be reported once for each of
      // its required fields.
      if (required && valid_) problems_.Add(Path(field), "missing");
      return;
    }
    if (!v->is_string()) return problems_.Add(Path(field), "needs a string");
    const auto& s = v->get_ref<const std::string&>();
    if (s.find('\0') != std::string::npos) return problems_.Add(Path(field), "cannot hold a NUL character");
    // The target is left as it was, so later checks can test it for emptiness and avoid a second
    // message about the same field.
    if (required && s.empty()) return problems_.Add(Path(field), "cannot be empty");
    out = FromUtf8(s);
  }

  // Reads an integer between min and max, both included; by default that is the range of a DWORD,
  // 0 to 4294967295. A caller must pass a range that fits T, because the final cast does not
  // check. Bounds may depend on fields read earlier, as ReadForm does.
  template <typename T>
  void Integer(std::string_view field, T& out, std::int64_t min = 0, std::int64_t max = std::numeric_limits<DWORD>::max(),
               bool required = false) {
    const json* v = Find(field);
    if (!v) {
      if (required && valid_) problems_.Add(Path(field), "missing");
      return;
    }
    std::string range = "from " + std::to_string(min) + " to " + std::to_string(max);
    // False for 1.0, for true and for "1". It holds for 18446744073709551615, which read as a
    // signed number would become -1; the unsigned comparison below therefore has to come before
    // the signed ones.
    if (!v->is_number_integer()) return problems_.Add(Path(field), "needs an integer " + range);
    // Non-negative numbers are parsed as unsigned; beyond INT64_MAX they exceed every range here.
    bool fits = !(v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) &&
                v->get<std::int64_t>() >= min && v->get<std::int64_t>() <= max;
    if (!fits) return problems_.Add(Path(field), "needs an integer " + range);
    out = static_cast<T>(v->get<std::int64_t>());
  }

  void Bool(std::string_view field, bool& out) {
    const json* v = Find(field);
    if (!v) return;
    if (!v->is_boolean()) return problems_.Add(Path(field), "needs true or false");
    out = v->get<bool>();
  }

  // Calls each(element, path) for the elements of an array field.
  void Array(std::string_view field, const std::function<void(const json&, const std::string&)>& each) {
    const json* v = Find(field);
    if (!v) return;
    if (!v->is_array()) return problems_.Add(Path(field), "needs an array");
    // Elements are visited in order and carry their index in the path, as in "jobs[3]". A missing
    // field makes no calls, just like an empty array.
    for (std::size_t i = 0; i < v->size(); ++i) each((*v)[i], Path(field) + "[" + std::to_string(i) + "]");
  }

 private:
  const json& object_;
  std::string path_;
  Problems& problems_;
  bool valid_ = true;
};

// Printer names become registry key names and are split at commas by the spooler.
void CheckPrinterName(const std::u16string& name, const std::string& path, Problems& problems) {
  // An empty name passes here, since ReadPrinter has already reported it.
  if (name.find_first_of(u"\\,") != std::u16string::npos) problems.Add(path, "a printer name cannot contain '\\' or ','");
}

// Only the name is required at this point. An absent driver or port stays empty here, and
// ParsePrinterDefinition fills it in from the sections of those names.
void ReadPrinter(Fields& f, Printer& p) {
  f.String("name", p.name, true);
  // The first element must stay a spelled-out std::pair: the type of the list is deduced from it,
  // and the bare braces that follow are converted to that type. The members are passed as pointers
  // so that one loop can write them all.
  for (auto [field, target] : {std::pair{"server", &p.server}, {"shareName", &p.shareName}, {"port", &p.port},
                               {"driver", &p.driver}, {"comment", &p.comment}, {"location", &p.location},
                               {"sepFile", &p.sepFile}, {"printProcessor", &p.printProcessor},
                               {"datatype", &p.datatype}, {"parameters", &p.parameters}})
    f.String(field, *target);
  f.Integer("attributes", p.attributes);
  f.Integer("priority", p.priority);
  f.Integer("defaultPriority", p.defaultPriority);
  f.Integer("startTime", p.startTime);
  f.Integer("untilTime", p.untilTime);
  f.Integer("status", p.status);
}

void ReadDriver(Fields& f, Driver& d) {
  f.String("name", d.name, true);
  for (auto [field, target] : {std::pair{"environment", &d.environment}, {"driverPath", &d.driverPath},
                               {"dataFile", &d.dataFile}, {"configFile", &d.configFile}, {"helpFile", &d.helpFile},
                               {"monitorName", &d.monitorName}, {"defaultDatatype", &d.defaultDatatype}})
    f.String(field, *target);
  f.Integer("version", d.version);
}

// The field is read apart from the other driver fields because its elements need checks of their
// own. The set of refused characters is built with an explicit length of 3, as a plain literal
// would end before its NUL.
void ReadDependentFiles(Fields& f, Driver& d, Problems& problems) {
  // Cleared before the field is looked up, so the list holds just the names of the definition,
  // whatever a new Driver starts with.
  d.dependentFiles.clear();
  f.Array("dependentFiles", [&](const json& e, const std::string& path) {
    if (!e.is_string()) return problems.Add(path, "needs a string");
    const auto& s = e.get_ref<const std::string&>();
    // The stored list separates names by line breaks.
    if (s.empty() || s.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
      return problems.Add(path, "needs a file name");
    d.dependentFiles.push_back(FromUtf8(s));
  });
}

// Reads one form and appends it only if both sizes were usable. The caller passes the same set of
// names for the whole array; names are stored upper-cased, so "Label" and "LABEL" count as the
// same form.
void ReadForm(const json& j, const std::string& path, Problems& problems, std::vector<Form>& forms,
              std::set<std::u16string>& names) {
  Fields f(j, path, problems, {"name", "flags", "width", "height", "imageableArea"});
  if (!f.Valid()) return;
  Form form;
  f.String("name", form.name, true);
  // An empty name is kept out of the set: it has been reported already, and a second one would
  // also be called a repeat.
  if (!form.name.empty() && !names.insert(text::ToUpper(form.name)).second) problems.Add(f.Path("name"), "named twice");
  if (const json* flags = f.Find("flags")) {
    static const std::pair<const char*, DWORD> kFlags[] = {{"user", 0}, {"builtin", 1}, {"printer", 2}};
    bool known = false;
    // A value that is no string equals none of the names, so the one message below covers both a
    // wrong kind and an unknown word.
    for (auto [name, value] : kFlags)
      if (*flags == name) form.flags = value, known = true;
    if (!known) problems.Add(f.Path("flags"), "needs \"builtin\", \"user\" or \"printer\"");
  }
  constexpr std::int64_t kMaxLong = std::numeric_limits<LONG>::max();
  // Integer leaves its target alone when a field is missing or refused, so a -1 that is still here
  // means the size is unusable. The form is then dropped before the imageable area is read,
  // because its bounds are computed from the size.
  form.width = form.height = -1;
  f.Integer("width", form.width, 1, kMaxLong, true);
  f.Integer("height", form.height, 1, kMaxLong, true);
  if (form.width <= 0 || form.height <= 0) return;
  // The whole sheet is the starting value: a form of 210000 by 297000 gets 0, 0, 210000, 297000.
  form.left = form.top = 0;
  form.right = form.width;
  form.bottom = form.height;
  if (!f.Has("imageableArea")) return forms.push_back(form);
  // If this is no object, the problem is reported once and the four reads below leave the whole
  // sheet in place.
  Fields area(*f.Find("imageableArea"), f.Path("imageableArea"), problems, {"left", "top", "right", "bottom"});
  area.Integer("left", form.left, 0, form.width - 1, true);
  area.Integer("top", form.top, 0, form.height - 1, true);
  // Left and top must be read before right and bottom, whose lower bounds depend on them. With a
  // width of 210000 and a left of 4000, right may run from 4001 to 210000. Left is at most width -
  // 1, so this range holds at least one value and left + 1 cannot overflow.
  area.Integer("right", form.right, form.left + 1, form.width, true);
  area.Integer("bottom", form.bottom, form.top + 1, form.height, true);
  forms.push_back(form);
}

// A list keeps one name per id, so an id given twice is refused.
void ReadPaperList(Fields& top, std::string_view field, std::vector<PaperEntry>& out, Problems& problems) {
  // Remembers where each id was first used, for the message. If papers[0] and papers[3] both have
  // id 9, the problem is put at papers[3].id and points back to papers[0].
  std::map<DWORD, std::string> firstPath;
  top.Array(field, [&](const json& j, const std::string& path) {
    Fields f(j, path, problems, {"id", "name"});
    if (!f.Valid()) return;
    PaperEntry e;
    f.Integer("id", e.id, 1, 65535, true);
    f.String("name", e.name, true);
    // The valid range starts at 1, so 0 stands for an id that was not read and is not compared.
    if (e.id != 0) {
      auto [it, added] = firstPath.try_emplace(e.id, path);
      if (!added) problems.Add(f.Path("id"), "id " + std::to_string(e.id) + " is also " + it->second + "; each id once");
    }
    // Appended even if one of its fields was refused; ParsePrinterDefinition throws before such an
    // entry could be returned.
    out.push_back(e);
  });
}

// Key names and value names as long as the registry allows.
void CheckNameLengths(Fields& f, std::u16string_view key, std::u16string_view name, Problems& problems) {
  if (!KeyPathNamesFit(key))
    problems.Add(f.Path("key"), "a key name holds at most " + std::to_string(kMaxKeyNameChars) + " characters");
  if (!ValueNameFits(name))
    problems.Add(f.Path("name"), "a value name holds at most " + std::to_string(kMaxValueNameChars) + " characters");
}

// A typed value: "type" and "value" of an entry.
void ReadTypedValue(Fields& f, RegistryValue& out, Problems& problems) {
  // Stops at the first problem, because each step needs the one before it: the value cannot be
  // encoded until its type is known.
  const json* type = f.Find("type");
  const json* value = f.Find("value");
  if (!type) return problems.Add(f.Path("type"), "missing");
  auto t = type->is_string() ? RegistryTypeFromName(type->get_ref<const std::string&>()) : std::nullopt;
  if (!t)
    return problems.Add(f.Path("type"), (type->is_string() ? "unknown type '" + type->get<std::string>() + "'" : "needs a string") +
                                             "; use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY");
  if (!value) return problems.Add(f.Path("value"), "missing");
  out.type = *t;
  // The encoder hands back the text of a problem, or nothing on success, in which case the bytes
  // are in out.data.
  if (auto problem = detail::EncodeJsonValue(*t, *value, &out.data)) problems.Add(f.Path("value"), *problem);
}

void ReadPrinterData(const json& j, const std::string& path, Problems& problems, std::vector<PrinterDataEntry>& out) {
  Fields f(j, path, problems, {"key", "name", "type", "value"});
  if (!f.Valid()) return;
  // The key set here stays unless the entry gives one.
  PrinterDataEntry e{u"PrinterDriverData", {}, {}};
  f.String("key", e.key);
  // The key is optional, so String accepts an empty one and overwrites the default with it. This
  // check refuses a key that splits into no parts, which keeps the stored key from being empty.
  if (f.Has("key") && regstore::SplitPath(e.key).empty()) problems.Add(f.Path("key"), "needs a key name");
  f.String("name", e.name, true);
  CheckNameLengths(f, e.key, e.name, problems);
  ReadTypedValue(f, e.value, problems);
  out.push_back(std::move(e));
}

void ReadRegistry(const json& j, const std::string& path, Problems& problems, std::vector<RegistryEntry>& out) {
  Fields f(j, path, problems, {"hive", "key", "name", "type", "value", "volatile"});
  if (!f.Valid()) return;
  RegistryEntry e;
  // Short and long spellings lead to the same hive. The comparison is exact, so "hklm" is refused.
  static const std::pair<const char*, Hive> kHives[] = {
      {"HKLM", Hive::LocalMachine}, {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
      {"HKCU", Hive::CurrentUser},  {"HKEY_CURRENT_USER", Hive::CurrentUser},
      {"HKU", Hive::Users},         {"HKEY_USERS", Hive::Users},
      {"HKCR", Hive::ClassesRoot},  {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
  };
  const json* hive = f.Find("hive");
  bool known = false;
  if (hive)
    for (auto [name, value] : kHives)
      if (*hive == name) e.hive = value, known = true;
  if (!hive)
    problems.Add(f.Path("hive"), "missing");
  else if (!known)
    problems.Add(f.Path("hive"), "needs \"HKLM\", \"HKCU\", \"HKU\" or \"HKCR\"");
  f.String("key", e.key, true);
  // An empty key has already been reported as such; this is for text that still yields no key name
  // once it is split.
  if (!e.key.empty() && regstore::SplitPath(e.key).empty()) problems.Add(f.Path("key"), "needs a key name");
  // The name has to be present but may be empty, which means the default value of the key. The
  // required flag of String would refuse both cases, so presence is tested separately.
  if (!f.Has("name"))
    problems.Add(f.Path("name"), "missing (use \"\" for the key's default value)");
  else
    f.String("name", e.name);
  CheckNameLengths(f, e.key, e.name, problems);
  f.Bool("volatile", e.isVolatile);
  ReadTypedValue(f, e.value, problems);
  out.push_back(std::move(e));
}

// Checks the shape first, character by character, and only then the numbers. The order matters:
// std::stoi throws on text without digits, and the shape check ensures that it is given digits
// only.
bool IsSubmissionTime(const std::string& s) {
  // 'YYYY-MM-DD hh:mm:ss.mmm'
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
  if (s.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
  // Reads n digits at a fixed offset: month at 5, day at 8, hour at 11, minute at 14, second at
  // 17. A 13 at offset 5 is refused. Hours, minutes and seconds need no lower bound, since digits
  // alone cannot give a negative number.
  auto num = [&](std::size_t at, std::size_t n) { return std::stoi(s.substr(at, n)); };
  return num(5, 2) >= 1 && num(5, 2) <= 12 && num(8, 2) >= 1 && num(8, 2) <= 31 && num(11, 2) <= 23 &&
         num(14, 2) <= 59 && num(17, 2) <= 59;
}

// No field is required. The printer name, and a driver name left empty, are filled in at the end
// of ParsePrinterDefinition, when the values of the printer are final.
void ReadJob(const json& j, const std::string& path, Problems& problems, std::vector<Job>& out) {
  Fields f(j, path, problems,
           {"id", "document", "userName", "machineName", "notifyName", "datatype", "printProcessor", "parameters",
            "driverName", "statusText", "status", "priority", "position", "startTime", "untilTime", "totalPages",
            "size", "time", "pagesPrinted", "submitted"});
  if (!f.Valid()) return;
  Job job;
  for (auto [field, target] : {std::pair{"document", &job.document}, {"userName", &job.userName},
                               {"machineName", &job.machineName}, {"notifyName", &job.notifyName},
                               {"datatype", &job.datatype}, {"printProcessor", &job.printProcessor},
                               {"parameters", &job.parameters}, {"driverName", &job.driverName},
                               {"statusText", &job.statusText}})
    f.String(field, *target);
  for (auto [field, target] : {std::pair{"id", &job.id}, {"status", &job.status}, {"priority", &job.priority},
                               {"position", &job.position}, {"startTime", &job.startTime},
                               {"untilTime", &job.untilTime}, {"totalPages", &job.totalPages}, {"size", &job.size},
                               {"time", &job.time}, {"pagesPrinted", &job.pagesPrinted}})
    f.Integer(field, *target);
  if (const json* submitted = f.Find("submitted")) {
    // The kind is tested first, because get<std::string>() throws on a value that is no string.
    if (submitted->is_string() && IsSubmissionTime(submitted->get<std::string>()))
      job.submitted = submitted->get<std::string>();
    else
      problems.Add(f.Path("submitted"), "needs a UTC time 'YYYY-MM-DD hh:mm:ss.mmm'");
  }
  out.push_back(std::move(job));
}

// The path of a member as problems name it: "printer.name", "forms[2].name", and
// files["C:\\X.INI"] for the members of "files", whose names are Windows paths.
std::string MemberPath(const std::string& object, const std::string& member) {
  if (object.empty()) return member;
  // dump() writes the name with quotes and escapes, the way it is spelled in the definition. Only
  // the "files" object at the root matches, since the whole path is compared.
  if (object == "files") return "files[" + json(member).dump() + "]";
  return object + "." + member;
}

// Each entry passes the path checks, then the check for repeats, then the content checks. The
// first one that fails reports it and skips to the next entry, so an entry gives at most one
// problem here.
void ReadFiles(const json& j, Problems& problems, std::vector<FileEntry>& out, const DefinitionFileSource& source) {
  if (!j.is_object()) return problems.Add("files", "needs an object of Windows paths and their texts");
  // Paths are compared without regard to case, as the machine's files are found.
  std::map<std::u16string, std::string> firstPath;
  for (const auto& [path, content] : j.items()) {
    std::string where = MemberPath("files", path);
    DWORD error = 0;
    auto normal = kernel::NormalizeWindowsPath(FromUtf8(path), u"C:\\", &error);
    // The drive is looked for in the text as given and not in the normalised path, so a path
    // without a drive letter is refused even where normalising would supply one.
    if (!normal || !(path.starts_with("C:") || path.starts_with("c:"))) {
      problems.Add(where, "needs an absolute path on drive C: inside the machine");
      continue;
    }
    // "C:\" is three characters long, so anything up to that length is the root of the drive. A
    // trailing separator is looked for in the original text, as normalising may not keep it.
    if (normal->size() <= 3 || path.ends_with('\\') || path.ends_with('/')) {
      problems.Add(where, "needs the path of a file, not of a folder");
      continue;
    }
    // The path is recorded before its content is looked at, so a repeat is reported even when the
    // content of the first entry is refused.
    if (auto [it, added] = firstPath.try_emplace(text::ToUpper(*normal), where); !added) {
      problems.Add(where, "names the same file as " + it->second + " (paths differ only in letter case)");
      continue;
    }
    // Only an object with "from" as its single member and a string in it is taken as a reference;
    // any other object falls through to the message about a needed string.
    if (content.is_object() && content.size() == 1 && content.contains("from") && content["from"].is_string()) {
      // The source defaults to an empty std::function, and calling that would throw.
      if (!source) {
        problems.Add(where, "names its content by file; import the definition from its file");
        continue;
      }
      // Hides the DWORD of the same name above; the source puts its reason in this string when it
      // returns nullopt.
      std::string error;
      auto text = source(content["from"].get<std::string>(), error);
      if (!text) {
        problems.Add(where, error);
        continue;
      }
      out.push_back({*normal, std::move(*text), where});
      continue;
    }
    if (!content.is_string()) {
      problems.Add(where, "needs a string (the file's text) or {\"from\": \"NAME\"}");
      continue;
    }
    out.push_back({*normal, content.get<std::string>(), where});
  }
}

// Parses the text and lists every member given twice in one object by its path. A JSON parser
// keeps only the last of them, so the first would be dropped without a word.
class DuplicateMembers {
 public:
  // Called by the parser for each event. It only watches: returning true keeps the value, so the
  // document is built as usual. The stack holds the open objects and arrays. For
  // {"forms":[{"name":"A","name":"B"}]} the array opens as "forms", the object in it as
  // "forms[0]", and the second "name" is recorded as "forms[0].name".
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        // The path comes from the enclosing frame and advances its index, so it must be taken
        // before the new frame is pushed.
        std::string path = NextChildPath();
        stack_.push_back({event == json::parse_event_t::array_start, std::move(path)});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack_.empty()) stack_.pop_back();
        break;
      case json::parse_event_t::key: {
        // A key occurs only inside an object, whose start has pushed a frame, so the stack is not
        // empty here.
        Frame& frame = stack_.back();
        frame.lastKey = parsed.get<std::string>();
        if (!frame.keys.insert(frame.lastKey).second) found_->push_back(MemberPath(frame.path, frame.lastKey));
        break;
      }
      case json::parse_event_t::value:
        // The path is not needed, but the call counts the element. Otherwise the object in [1, {}]
        // would be named [0] and not [1].
        NextChildPath();
        break;
    }
    return true;
  }
  // The parser holds the callback in a std::function of its own, so results go through a pointer
  // to the vector of the caller, which must outlive the parse.
  explicit DuplicateMembers(std::vector<std::string>* found) : found_(found) {}

 private:
  // One open object or array. nextIndex matters only for arrays, keys and lastKey only for
  // objects.
  struct Frame {
    bool isArray;
    std::string path;
    std::size_t nextIndex = 0;
    std::set<std::string> keys;
    std::string lastKey;
  };
  // The path of the element or member that starts now (counting array elements).
  std::string NextChildPath() {
    if (stack_.empty()) return "";
    Frame& frame = stack_.back();
    if (frame.isArray) return frame.path + "[" + std::to_string(frame.nextIndex++) + "]";
    return MemberPath(frame.path, frame.lastKey);
  }
  std::vector<Frame> stack_;
  std::vector<std::string>* found_;
};

// Where an entry's value lands, as the registry compares names: the stored root, the key path
// and the value name, upper-cased. HKCR is HKLM\SOFTWARE\Classes; printer data lies below the
// printer's own key. (HKCU is HKU\<SID> only on the machine, so that pair is not compared here.)
std::u16string ValuePlace(Hive hive, std::u16string_view key, std::u16string_view name) {
  std::u16string place = hive == Hive::CurrentUser ? u"HKCU" : hive == Hive::Users ? u"HKU" : u"HKLM";
  // An HKCR entry thus meets an HKLM entry that spells out the same place: key "Abc" under HKCR
  // becomes HKLM\SOFTWARE\CLASSES\ABC in both cases.
  if (hive == Hive::ClassesRoot) place += u"\\SOFTWARE\\CLASSES";
  for (auto part : regstore::SplitPath(key)) place += u"\\" + text::ToUpper(part);
  // The line break keeps key and value name apart. Joined by a backslash, key "A" with name "B\C"
  // would look the same as key "A\B" with name "C".
  return place + u"\n" + text::ToUpper(name);
}

// The registry keeps one value per name in a key, whatever the letter case; an entry that
// lands where an earlier one did would replace it without a word.
void CheckValuesStoredOnce(const PrinterDefinition& def, Problems& problems) {
  // One map serves both lists, so a registry entry that spells out the key of the printer also
  // collides with its printer data. Printer data goes in first, which puts such a problem at the
  // registry entry.
  std::map<std::u16string, std::string> firstPath;
  auto check = [&](const std::u16string& place, const std::string& path) {
    auto [it, added] = firstPath.try_emplace(place, path);
    if (!added) problems.Add(path + ".name", "names the same value as " + it->second + " (the registry keeps one; names compare without regard to case)");
  };
  const std::u16string printerKey = PrinterKeyPath(def.printer.name);
  for (std::size_t i = 0; i < def.printerData.size(); ++i) {
    const auto& d = def.printerData[i];
    check(ValuePlace(Hive::LocalMachine, printerKey + u"\\" + d.key, d.name), "printerData[" + std::to_string(i) + "]");
  }
  for (std::size_t i = 0; i < def.registry.size(); ++i) {
    const auto& r = def.registry[i];
    check(ValuePlace(r.hive, r.key, r.name), "registry[" + std::to_string(i) + "]");
  }
}

// A job id names one job; 0 takes the next free id.
void CheckJobIds(const std::vector<Job>& jobs, Problems& problems) {
  std::map<DWORD, std::size_t> first;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].id == 0) continue;
    // The first job with an id stays in the map, so a third use also points back to the first.
    auto [it, added] = first.try_emplace(jobs[i].id, i);
    if (!added)
      problems.Add("jobs[" + std::to_string(i) + "].id",
                   "job id " + std::to_string(jobs[i].id) + " is also jobs[" + std::to_string(it->second) + "]; give each job its own id, or 0");
  }
}

// Parses the text and adds the paths of repeated members to duplicates; failures of the parser
// leave as InputError. parse_error derives from json::exception, so its handler has to stand first
// or the position would be lost.
json ParseJson(std::string_view text, std::vector<std::string>* duplicates) {
  try {
    return json::parse(text, DuplicateMembers(duplicates));
  } catch (const json::parse_error& e) {
    // Line and column of the byte where parsing stopped.
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    // The library puts its own prefix and position before the reason, and the text after the first
    // ": " behind "column" is the reason alone. If "column" is not found, the second search finds
    // nothing either and the whole message is used.
    auto colon = what.find(": ", what.find("column"));
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    throw InputError({"invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason});
  } catch (const json::exception& e) {
    // A number beyond the range of a double ("1e400") is refused without a position.
    std::string what = e.what();
    auto bracket = what.find("] ");
    throw InputError({"invalid JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2))});
  }
}

// Accounts of the machine. A SID is given once; a membership names a group of the same
// definition, so a definition never depends on what a machine already holds.
void ReadAccounts(Fields& top, Problems& problems, std::vector<User>& out) {
  std::map<std::u16string, std::size_t> bySid;  // upper-cased SID -> index
  // Collected now and checked after the loop, so an account may name a group that stands later in
  // the list.
  std::vector<std::pair<std::string, std::u16string>> memberships;  // path, SID
  top.Array("accounts", [&](const json& j, const std::string& path) {
    Fields f(j, path, problems, {"name", "domain", "sid", "kind", "memberOf"});
    if (!f.Valid()) return;
    User user;
    f.String("name", user.name, true);
    f.String("domain", user.domain, true);
    f.String("sid", user.sid, true);
    // Only whether the text parses matters here; the bytes are dropped and the account keeps its
    // SID as text.
    std::vector<BYTE> binary;
    if (!user.sid.empty() && !security::ParseSidText(user.sid, &binary))
      problems.Add(f.Path("sid"), "needs a security identifier such as \"S-1-5-21-1-2-3-1001\"");
    if (const json* kind = f.Find("kind")) {
      static const std::pair<const char*, int> kKinds[] = {
          {"user", 1}, {"group", 2}, {"alias", 4}, {"wellKnownGroup", 5}};
      bool known = false;
      for (auto [name, value] : kKinds)
        if (kind->is_string() && kind->get<std::string>() == name) {
          user.kind = value;
          known = true;
        }
      if (!known) problems.Add(f.Path("kind"), "needs \"user\", \"group\", \"alias\" or \"wellKnownGroup\"");
    }
    f.Array("memberOf", [&](const json& g, const std::string& groupPath) {
      if (!g.is_string()) return problems.Add(groupPath, "needs the SID of a group of \"accounts\"");
      user.memberOf.push_back(FromUtf8(g.get<std::string>()));
      memberships.emplace_back(groupPath, user.memberOf.back());
    });
    if (!user.sid.empty()) {
      // out.size() is the index this account gets from the push_back below, so this has to run
      // before it.
      auto [it, added] = bySid.try_emplace(text::ToUpper(user.sid), out.size());
      if (!added) problems.Add(f.Path("sid"), "is also accounts[" + std::to_string(it->second) + "].sid");
    }
    out.push_back(std::move(user));
  });
  for (const auto& [path, sid] : memberships) {
    auto it = bySid.find(text::ToUpper(sid));
    // Kind 1 is "user" in the table above, so the SID of a user is refused as a group even though
    // it is in the list.
    if (it == bySid.end() || out[it->second].kind == 1)
      problems.Add(path, "names no group of \"accounts\" (" + ToUtf8(sid) + ")");
  }
}

}  // namespace

// The order of the steps matters. The printer is read before the driver and port sections, which
// complete it or are compared with it, and the checks across sections come after all the reading.
PrinterDefinition ParsePrinterDefinition(std::string_view jsonText, const DefinitionFileSource& source) {
  std::vector<std::string> duplicates;
  json doc = ParseJson(jsonText, &duplicates);
  Problems problems;
  for (const auto& path : duplicates) problems.Add(path, "given twice in one object; keep one (only the last would be read)");
  PrinterDefinition def;
  Fields top(doc, "", problems,
             {"format", "printer", "driver", "port", "forms", "papers", "mediaTypes", "printerData", "registry", "jobs",
              "files", "accounts"});
  // Without an object at the root nothing can be read, and going on would only add that "printer"
  // is missing.
  if (!top.Valid()) problems.Throw();
  int format = 1;
  // The number is only checked; any value but 1 is a problem, and nothing below uses it.
  top.Integer("format", format, 1, 1);

  if (const json* j = top.Find("printer")) {
    Fields f(*j, "printer", problems,
             {"name", "server", "shareName", "port", "driver", "comment", "location", "sepFile", "printProcessor",
              "datatype", "parameters", "attributes", "priority", "defaultPriority", "startTime", "untilTime",
              "status"});
    ReadPrinter(f, def.printer);
    CheckPrinterName(def.printer.name, "printer.name", problems);
  } else {
    problems.Add("printer", "missing");
  }
  if (const json* j = top.Find("driver")) {
    Fields f(*j, "driver", problems,
             {"name", "environment", "version", "driverPath", "dataFile", "configFile", "helpFile", "dependentFiles",
              "monitorName", "defaultDatatype"});
    Driver d;
    if (f.Valid()) {
      ReadDriver(f, d);
      ReadDependentFiles(f, d, problems);
    }
    def.driver = d;
    // A printer that names no driver takes the name from the driver section. If both give one,
    // they may differ only in letter case, and the spelling in the printer section is kept. An
    // empty driver name has been reported already and is not compared.
    if (def.printer.driver.empty()) {
      def.printer.driver = d.name;
    } else if (!d.name.empty() && !text::EqualsNoCase(d.name, def.printer.driver)) {
      problems.Add("printer.driver", "names \"" + ToUtf8(def.printer.driver) + "\" but driver.name is \"" +
                                         ToUtf8(d.name) + "\"");
    }
  }
  // Must follow the driver section, which may have supplied the name. The other two conditions
  // avoid a second message when the printer is missing or when the driver section has no usable
  // name.
  if (top.Has("printer") && def.printer.driver.empty() && !def.driver)
    problems.Add("printer.driver", "missing (name the driver, or add a \"driver\" section)");
  if (const json* j = top.Find("port")) {
    Fields f(*j, "port", problems, {"name", "monitor", "description", "type"});
    Port p;
    f.String("name", p.name, true);
    f.String("monitor", p.monitor);
    f.String("description", p.description);
    f.Integer("type", p.type);
    def.port = p;
    // The same rule as for the driver, except that a printer with no port at all is accepted here.
    if (def.printer.port.empty()) {
      def.printer.port = p.name;
    } else if (!p.name.empty() && !text::EqualsNoCase(p.name, def.printer.port)) {
      problems.Add("printer.port", "names \"" + ToUtf8(def.printer.port) + "\" but port.name is \"" + ToUtf8(p.name) + "\"");
    }
  }
  // Lives outside the callback so that names are compared across the whole array.
  std::set<std::u16string> formNames;
  top.Array("forms", [&](const json& j, const std::string& path) { ReadForm(j, path, problems, def.forms, formNames); });
  ReadPaperList(top, "papers", def.printer.papers, problems);
  ReadPaperList(top, "mediaTypes", def.printer.mediaTypes, problems);
  top.Array("printerData",
            [&](const json& j, const std::string& path) { ReadPrinterData(j, path, problems, def.printerData); });
  top.Array("registry", [&](const json& j, const std::string& path) { ReadRegistry(j, path, problems, def.registry); });
  top.Array("jobs", [&](const json& j, const std::string& path) { ReadJob(j, path, problems, def.jobs); });
  if (const json* files = top.Find("files")) ReadFiles(*files, problems, def.files, source);
  ReadAccounts(top, problems, def.accounts);
  CheckValuesStoredOnce(def, problems);
  CheckJobIds(def.jobs, problems);

  if (!problems.Empty()) problems.Throw();
  // Done last because def.printer.driver may itself have come from the driver section.
  for (auto& job : def.jobs) {
    job.printer = def.printer.name;
    if (job.driverName.empty()) job.driverName = def.printer.driver;
  }
  return def;
}

}  // namespace qv::machine

namespace qv::machine {

// The returned function may outlive this call, so it holds its own copy of the folder. If the
// definition path has no folder part, that copy is empty and names are looked up from the current
// directory.
DefinitionFileSource FilesBeside(const std::filesystem::path& definitionFile) {
  const std::filesystem::path folder = definitionFile.parent_path();
  return [folder](const std::string& name, std::string& error) -> std::optional<std::string> {
    const std::filesystem::path relative(name);
    bool inside = !name.empty() && relative.is_relative() && !relative.has_root_name();
    for (const auto& part : relative) inside = inside && part != "..";
    if (!inside) {
      error = "names \"" + name + "\", which is not a file beside the definition";
      return std::nullopt;
    }
    // Binary mode keeps the bytes as they are, including CR LF line ends, which text mode would
    // change on Windows.
    std::ifstream in(folder / relative, std::ios::binary);
    if (!in) {
      error = "names \"" + name + "\", which cannot be read beside the definition";
      return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
}

}  // namespace qv::machine
