/*
 * Builds a small Wine prefix on disk as two IDEs would leave it: dosdevices drive links, a drive_c
 * tree with the IDEs' folders and help contents files, and the three hive files. Registry data is
 * gathered into an in-memory Hive, a tree of Keys whose values and subkeys are kept in WineOrder,
 * and is then written out in Wine's text form, with Escape applied to every name and string.
 * MakeDemoPrefix accepts only an absent or empty folder, runs MakeIn, and on any exception removes
 * what it made before rethrowing. All three hives share one timestamp taken in MakeIn.
 */
#include "demo_prefix.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace demo {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// A registry hive in the text form Wine keeps in system.reg and user.reg.

std::string Lower(const std::string& Text) {
  std::string Out = Text;
  // The cast through unsigned char keeps std::tolower defined for bytes at or above 0x80.
  for (char& C : Out) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Out;
}

// Wine orders names by their lower-cased form, a shorter prefix first; which
// is the byte order of the lower-cased ASCII names used here.
struct WineOrder {
  // Names that differ only in case compare equal, so setting "Foo" after "foo" replaces the value
  // but keeps the first spelling as the map key.
  bool operator()(const std::string& A, const std::string& B) const { return Lower(A) < Lower(B); }
};

struct Value {
  enum Kind { String, ExpandString, Dword } Type = String;
  std::string Text;
  std::uint32_t Number = 0;
};

struct Key {
  std::map<std::string, Value, WineOrder> Values;  // "" is the unnamed value
  std::map<std::string, std::unique_ptr<Key>, WineOrder> Subkeys;
};

void RequireAscii(const std::string& Text) {
  // Any byte at or above 0x80 throws, so UTF-8 text is rejected rather than written byte by byte.
  for (unsigned char C : Text)
    if (C >= 0x80) throw PrefixError("demo prefix: non-ASCII text in a hive: " + Text);
}

// Escapes a name or data the way Wine writes them: backslash and the
// delimiter(s) get a backslash, control characters their C or octal escapes.
std::string Escape(const std::string& Text, const char* Delimiters) {
  RequireAscii(Text);
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    switch (C) {
      case '\a': Out += "\\a"; continue;
      case '\b': Out += "\\b"; continue;
      case '\t': Out += "\\t"; continue;
      case '\n': Out += "\\n"; continue;
      case '\v': Out += "\\v"; continue;
      case '\f': Out += "\\f"; continue;
      case '\r': Out += "\\r"; continue;
      case 0x1B: Out += "\\e"; continue;
      default: break;
    }
    if (static_cast<unsigned char>(C) < 0x20) {
      // A following octal digit would be read as part of the escape, so the code is padded to
      // three digits: byte 1 before '5' becomes "\0015", not "\15", which would read back as 13.
      const bool DigitFollows = I + 1 < Text.size() && Text[I + 1] >= '0' && Text[I + 1] <= '7';
      char Buffer[8];
      std::snprintf(Buffer, sizeof Buffer, DigitFollows ? "\\%03o" : "\\%o", static_cast<unsigned>(C));
      Out += Buffer;
      continue;
    }
    // Delimiters is "[]" for key names in a section header and "\"" for value names and data.
    if (C == '\\' || std::char_traits<char>::find(Delimiters, std::char_traits<char>::length(Delimiters), C))
      Out += '\\';
    Out += C;
  }
  return Out;
}

class Hive {
 public:
  Hive(std::string RootComment, std::int64_t UnixTime)
      : FRootComment(std::move(RootComment)), FUnixTime(UnixTime) {}

  // Splits Path at each backslash and walks down from the root, creating any missing key, so
  // "Software\\Borland" yields root, Software, Borland. The loop runs while Start <= size, so the
  // last segment is always visited; an empty Path or a trailing backslash makes a key named "".
  Key& At(const std::string& Path) {
    Key* Current = &FRoot;
    std::size_t Start = 0;
    while (Start <= Path.size()) {
      std::size_t End = Path.find('\\', Start);
      if (End == std::string::npos) End = Path.size();
      const std::string Name = Path.substr(Start, End - Start);
      // operator[] inserts an empty pointer for a new name, which the next line fills.
      auto& Slot = Current->Subkeys[Name];
      if (!Slot) Slot = std::make_unique<Key>();
      Current = Slot.get();
      Start = End + 1;
    }
    return *Current;
  }
  void SetString(const std::string& Path, const std::string& Name, const std::string& Text) {
    // A second Set for the same name replaces both the data and the type.
    At(Path).Values[Name] = Value{Value::String, Text, 0};
  }
  void SetExpand(const std::string& Path, const std::string& Name, const std::string& Text) {
    At(Path).Values[Name] = Value{Value::ExpandString, Text, 0};
  }
  void SetDword(const std::string& Path, const std::string& Name, std::uint32_t Number) {
    At(Path).Values[Name] = Value{Value::Dword, "", Number};
  }

  std::string Text() const {
    // The architecture line is always win64, whatever the hive holds.
    std::string Out = "WINE REGISTRY Version 2\n;; All keys relative to " + FRootComment + "\n\n#arch=win64\n";
    // The root key itself gets no section; each top-level key starts a path.
    for (const auto& [Name, Child] : FRoot.Subkeys) Write(Out, Escape(Name, "[]"), *Child);
    return Out;
  }

 private:
  // A key gets a section of its own when it has values or no subkeys; its
  // section comes before those of its subkeys.
  void Write(std::string& Out, const std::string& Path, const Key& K) const {
    if (!K.Values.empty() || K.Subkeys.empty()) {
      // The bracket time is in Unix seconds, #time the same moment as a
      // FILETIME (100 ns units since 1601) in hexadecimal.
      const std::uint64_t FileTime =
          static_cast<std::uint64_t>(FUnixTime) * 10000000ull + 116444736000000000ull;
      char Buffer[64];
      // Buffer is reused below for the dword line; 64 bytes hold the longest timestamp line here,
      // about 46 characters.
      std::snprintf(Buffer, sizeof Buffer, "] %lld\n#time=%llx\n", static_cast<long long>(FUnixTime),
                    static_cast<unsigned long long>(FileTime));
      Out += "\n[" + Path + Buffer;
      for (const auto& [Name, V] : K.Values) {
        // The unnamed value, stored under "", is written as @.
        Out += Name.empty() ? std::string("@") : "\"" + Escape(Name, "\"") + "\"";
        switch (V.Type) {
          case Value::String: Out += "=\"" + Escape(V.Text, "\"") + "\"\n"; break;
          case Value::ExpandString: Out += "=str(2):\"" + Escape(V.Text, "\"") + "\"\n"; break;
          case Value::Dword:
            // A dword is eight lowercase hex digits, so 1 becomes dword:00000001.
            std::snprintf(Buffer, sizeof Buffer, "=dword:%08x\n", static_cast<unsigned>(V.Number));
            Out += Buffer;
            break;
        }
      }
    }
    // The separator is written as two backslashes, and each name is escaped separately, so a
    // subkey's section path is its parent's path plus its own name.
    for (const auto& [Name, Child] : K.Subkeys) Write(Out, Path + "\\\\" + Escape(Name, "[]"), *Child);
  }

  std::string FRootComment;
  std::int64_t FUnixTime;
  Key FRoot;
};

// ---------------------------------------------------------------------------
// Files.

void WriteFile(const fs::path& Path, const std::string& Content) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
  Out.close();
  // The stream is checked after close so that a failed final flush also throws.
  if (!Out) throw PrefixError("demo prefix: cannot write " + Path.string());
}

void MakeFolder(const fs::path& Path) {
  std::error_code Error;
  fs::create_directories(Path, Error);
  // The error_code overload turns a failure into a PrefixError naming the path instead of a
  // filesystem exception.
  if (Error) throw PrefixError("demo prefix: cannot create " + Path.string() + ": " + Error.message());
}

void MakeLink(const fs::path& Target, const fs::path& Link) {
  std::error_code Error;
  // Fails, and so throws, when the link already exists.
  fs::create_directory_symlink(Target, Link, Error);
  if (Error) throw PrefixError("demo prefix: cannot create " + Link.string() + ": " + Error.message());
}

// Lines of a help contents file: CR LF endings, ANSI text.
std::string CrLf(const std::vector<std::string>& Lines) {
  std::string Out;
  // Every line, the last included, ends in CR LF.
  for (const std::string& Line : Lines) Out += Line + "\r\n";
  return Out;
}

// ---------------------------------------------------------------------------
// What the two IDEs leave behind.

const char* const kProgramFiles64 = "C:\\Program Files";
const char* const kProgramFiles32 = "C:\\Program Files (x86)";

std::string MachineHive(std::int64_t Now) {
  Hive H("REGISTRY\\\\Machine", Now);
  // The 64-bit view, as Wine sets it up.
  const std::string Cv = "Software\\Microsoft\\Windows\\CurrentVersion";
  // The 64-bit view holds both the plain and the (x86) folder names.
  H.SetString(Cv, "CommonFilesDir", std::string(kProgramFiles64) + "\\Common Files");
  H.SetString(Cv, "CommonFilesDir (x86)", std::string(kProgramFiles32) + "\\Common Files");
  H.SetString(Cv, "ProgramFilesDir", kProgramFiles64);
  H.SetString(Cv, "ProgramFilesDir (x86)", kProgramFiles32);
  H.SetExpand(Cv, "ProgramFilesPath", "%ProgramFiles%");
  H.SetString("Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.1");
  H.SetString("System\\CurrentControlSet\\Control\\Session Manager\\Environment", "windir",
              "C:\\windows");

  // The 32-bit view: where Wine puts what a 32-bit program reads and writes
  // below Software, which is where the IDEs' installers wrote.
  const std::string Wow = "Software\\Wow6432Node\\";
  H.SetString(Wow + "Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
              std::string(kProgramFiles32) + "\\Common Files");
  H.SetString(Wow + "Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", kProgramFiles32);
  H.SetExpand(Wow + "Microsoft\\Windows\\CurrentVersion", "ProgramFilesPath", "%ProgramFiles(x86)%");
  // Each Help value maps a help file name to the folder that holds it.
  H.SetString(Wow + "Microsoft\\Windows\\Help", "Delphi3.hlp", std::string(kDelphi3Root) + "\\Help");
  H.SetString(Wow + "Microsoft\\Windows\\Help", "Delphi4.hlp", std::string(kDelphi4Root) + "\\Help");
  H.SetString(Wow + "Microsoft\\Windows\\Help", "vcl3.hlp", std::string(kDelphi3Root) + "\\Help");
  H.SetString(Wow + "Microsoft\\Windows\\Help", "vcl4.hlp", std::string(kDelphi4Root) + "\\Help");
  H.SetString(Wow + "Borland\\Delphi\\3.0", "RootDir", kDelphi3Root);
  H.SetString(Wow + "Borland\\Delphi\\3.0", "Program", std::string(kDelphi3Root) + "\\Bin\\delphi32.exe");
  H.SetString(Wow + "Borland\\Delphi\\4.0", "RootDir", kDelphi4Root);
  H.SetString(Wow + "Borland\\Delphi\\4.0", "Program", std::string(kDelphi4Root) + "\\Bin\\delphi32.exe");
  H.SetString(Wow + "Borland\\Delphi\\4.0", "Version", "4.0");
  return H.Text();
}

std::string UserHive(std::int64_t Now) {
  Hive H("REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", Now);
  const std::string D3 = "Software\\Borland\\Delphi\\3.0\\";
  const std::string D4 = "Software\\Borland\\Delphi\\4.0\\";
  const std::string Bin3 = std::string(kDelphi3Root) + "\\Bin\\";

  // The Delphi 3 package names are full paths below Bin, while the Delphi 4 ones below use
  // $(DELPHI); the key names differ as written.
  H.SetString(D3 + "Known Packages", Bin3 + "dclstd30.dpl", "Borland Standard Components");
  H.SetString(D3 + "Known Packages", Bin3 + "dcldb30.dpl", "Borland Database Components");
  H.SetString(D3 + "Known Packages", Bin3 + "dclsmp30.dpl", "Borland Sample Components");
  H.SetString(D3 + "Known Packages", Bin3 + "dclax30.dpl", "Borland Sample Imported ActiveX Controls");
  H.SetString(D3 + "Library", "SearchPath", "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports");
  H.SetString(D3 + "Library", "Browsing Path", "$(DELPHI)\\source\\vcl;$(DELPHI)\\source\\rtl\\sys");
  H.SetString(D3 + "Library", "Package DPL Output", "$(DELPHI)\\Bin");
  H.SetString(D3 + "Library", "Package DCP Output", "$(DELPHI)\\Lib");

  H.SetString(D4 + "Known Packages", "$(DELPHI)\\Bin\\dclstd40.bpl", "Borland Standard Components");
  H.SetString(D4 + "Known Packages", "$(DELPHI)\\Bin\\dcldb40.bpl", "Borland Database Components");
  H.SetString(D4 + "Known Packages", "$(DELPHI)\\Bin\\dclsmp40.bpl", "Borland Sample Components");
  H.SetString(D4 + "Known Packages", "$(DELPHI)\\Bin\\dclact40.bpl", "Borland ActionBar Components");
  // This value name has a space, unlike the Delphi 3 SearchPath above.
  H.SetString(D4 + "Library", "Search Path",
              "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports;$(DELPHI)\\Projects\\Bpl");
  H.SetString(D4 + "Library", "Browsing Path", "$(DELPHI)\\source\\vcl;$(DELPHI)\\source\\rtl\\sys");
  // These point at Projects\Bpl, which MakeIn creates below the Delphi 4 root.
  H.SetString(D4 + "Library", "Package DPL Output", "$(DELPHI)\\Projects\\Bpl");
  H.SetString(D4 + "Library", "Package DCP Output", "$(DELPHI)\\Projects\\Bpl");

  // The palette pages as the IDEs first write them.
  for (const std::string& Ide : {D3, D4}) {
    // The same six palette pages are written under both IDEs' keys.
    const std::string P = Ide + "Palette";
    H.SetString(P, "Standard",
                "TMainMenu;TPopupMenu;TLabel;TEdit;TMemo;TButton;TCheckBox;TRadioButton;TListBox;"
                "TComboBox;TScrollBar;TGroupBox;TRadioGroup;TPanel");
    H.SetString(P, "Additional",
                "TBitBtn;TSpeedButton;TMaskEdit;TStringGrid;TDrawGrid;TImage;TShape;TBevel;"
                "TScrollBox;TCheckListBox;TSplitter;TStaticText");
    H.SetString(P, "Data Access", "TDataSource;TTable;TQuery;TStoredProc;TDatabase;TSession;TBatchMove;TUpdateSQL");
    H.SetString(P, "Data Controls",
                "TDBGrid;TDBNavigator;TDBText;TDBEdit;TDBMemo;TDBImage;TDBListBox;TDBComboBox;"
                "TDBCheckBox;TDBRadioGroup;TDBLookupListBox;TDBLookupComboBox;TDBRichEdit;TDBCtrlGrid");
    H.SetString(P, "System", "TTimer;TPaintBox;TMediaPlayer;TOleContainer;TDdeClientConv;TDdeServerConv");
    H.SetString(P, "Samples", "TGauge;TColorGrid;TSpinButton;TSpinEdit;TDirectoryOutline;TCalendar");
  }
  H.SetString("Control Panel\\International", "Locale", "00000409");
  H.SetDword("Control Panel\\Desktop", "CaretWidth", 1);
  return H.Text();
}

std::string DefaultUserHive(std::int64_t Now) {
  Hive H("REGISTRY\\\\User\\\\.Default", Now);
  H.SetString("Control Panel\\International", "Locale", "00000409");
  return H.Text();
}

std::string Delphi3Contents() {
  return CrLf({
      ":Base delphi3.hlp>main",
      ":Title Delphi 3 Help",
      ":Index Delphi Help=delphi3.hlp",
      ":Index VCL Reference=vcl3.hlp",
      ":Link vcl3.hlp",
      ":Link obpascl3.hlp",
      "1 Delphi Help",
      "2 Welcome to Delphi=Welcome_to_Delphi",
      "2 What's new in Delphi 3=Whats_new",
      "1 Programming Environment",
      "2 The Component palette=Component_palette",
      ":Include vcl3.cnt",
      ":Include obpascl3.cnt",
  });
}

std::string Delphi4Contents() {
  return CrLf({
      ":Base del4.hlp>main",
      ":Title Delphi 4 Help",
      ":Index Delphi Help=del4.hlp",
      ":Index VCL Reference=del4vcl.hlp",
      ":Link del4vcl.hlp",
      ":Link del4op.hlp",
      "1 Delphi Help",
      "2 Welcome to Delphi 4=Welcome_to_Delphi",
      "2 What's new in Delphi 4=Whats_new",
      "1 Programming Environment",
      "2 The Component palette=Component_palette",
      ":Include del4vcl.cnt",
      ":Include del4op.cnt",
  });
}

// "C:\Program Files (x86)\Borland\Delphi4" -> "Program Files (x86)/Borland/Delphi4".
fs::path BelowDriveC(const std::string& WindowsPath) {
  fs::path Out;
  // Skips the first three characters, taken to be the drive letter, colon and backslash, then adds
  // each later segment as a path element. A path of fewer than three characters gives an empty
  // result.
  std::size_t Start = 3;
  while (Start <= WindowsPath.size()) {
    std::size_t End = WindowsPath.find('\\', Start);
    if (End == std::string::npos) End = WindowsPath.size();
    Out /= WindowsPath.substr(Start, End - Start);
    Start = End + 1;
  }
  return Out;
}

}  // namespace

namespace {

void MakeIn(const fs::path& Root) {
  MakeFolder(Root / "dosdevices");
  // Relative to dosdevices, so c: resolves to Root/drive_c wherever the prefix is moved; z: points
  // at the host root.
  MakeLink("../drive_c", Root / "dosdevices" / "c:");
  MakeLink("/", Root / "dosdevices" / "z:");

  const fs::path C = Root / "drive_c";
  // MakeFolder creates parents too, so windows/ and Program Files/ need no entries of their own.
  for (const char* Folder : {"windows/system32", "windows/syswow64", "windows/temp", "windows/help",
                             "Program Files/Common Files", "Program Files (x86)/Common Files",
                             "ProgramData", "users/Public"})
    MakeFolder(C / Folder);
  for (const std::string& Ide : {std::string(kDelphi3Root), std::string(kDelphi4Root)})
    for (const char* Sub : {"Bin", "Lib", "Imports", "Help"}) MakeFolder(C / BelowDriveC(Ide) / Sub);
  // Only Delphi 4 gets Projects/Bpl; the four folders above are made for both roots.
  MakeFolder(C / BelowDriveC(kDelphi4Root) / "Projects" / "Bpl");
  // Each contents file goes in the Help folder made by the loop above.
  WriteFile(C / BelowDriveC(kDelphi3Root) / "Help" / "Delphi3.Cnt", Delphi3Contents());
  WriteFile(C / BelowDriveC(kDelphi4Root) / "Help" / "Delphi4.Cnt", Delphi4Contents());

  // Taken once so every section of all three hives carries the same time.
  const std::int64_t Now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  WriteFile(Root / "system.reg", MachineHive(Now));
  WriteFile(Root / "user.reg", UserHive(Now));
  WriteFile(Root / "userdef.reg", DefaultUserHive(Now));
}

}  // namespace

void MakeDemoPrefix(const std::string& HostRoot) {
  // An empty name would otherwise resolve to the current folder.
  if (HostRoot.empty()) throw PrefixError("demo prefix: no folder given");
  const fs::path Root = fs::absolute(HostRoot);
  std::error_code Error;
  const bool Existed = fs::exists(Root, Error);
  // An existing file, or a folder with anything in it, is refused before anything is created.
  if (Existed && (!fs::is_directory(Root, Error) || !fs::is_empty(Root, Error)))
    throw PrefixError("demo prefix: " + Root.string() +
                      " already exists and is not an empty folder; nothing was changed");
  try {
    MakeIn(Root);
  } catch (...) {
    // Half a prefix would pass for a prefix and block the next attempt:
    // take back everything made here (the folder was absent or empty).
    std::error_code Ignored;
    // A folder made here is removed whole; a folder that existed empty is only emptied, so it is
    // left as found.
    if (!Existed) {
      fs::remove_all(Root, Ignored);
    } else {
      for (const auto& Entry : fs::directory_iterator(Root, Ignored)) fs::remove_all(Entry.path(), Ignored);
    }
    // Rethrows the original exception once cleanup is done; cleanup errors go into Ignored and
    // never replace it.
    throw;
  }
}

}  // namespace demo
