#include "tools/unzipper/extract_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/zip_types.h"
#include "platform/codepage.h"

namespace unzipper {
namespace {

// What making a file costs beside its data, counted as compressed bytes: it
// keeps a share of many empty entries from landing on one worker.
constexpr std::uint64_t kEntryCost = 4096;

// The parts of a target below the base folder as a Windows path resolves
// them: no empty or "." parts, trailing dots and spaces dropped.
std::vector<std::string> ResolvedParts(const std::string& Relative) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= Relative.size();) {
    std::size_t next = Relative.find('\\', start);
    if (next == std::string::npos) next = Relative.size();
    std::string part = Relative.substr(start, next - start);
    start = next + 1;
    if (part.empty() || part == ".") continue;
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The folders the run makes or passes through, by their name in upper case,
// with the spelling that makes them; and the files it writes, by theirs.
struct Layout {
  std::unordered_map<std::string, std::string> Folders;
  std::set<std::string> Files;
  bool Entangled = false;  // entries depend on each other through folders

  // Adds a target's parts (all of them folders for a folder entry); returns
  // the key of what the entry makes.
  std::string Add(const std::vector<std::string>& Parts, bool Folder) {
    std::string spelt, key;
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      spelt += (i == 0 ? "" : "\\") + Parts[i];
      key = plat::AnsiUpper(spelt);
      if (i + 1 == Parts.size() && !Folder) {
        Files.insert(key);
      } else if (auto [known, added] = Folders.emplace(key, spelt); !added && known->second != spelt) {
        Entangled = true;
      }
    }
    return key;
  }
};

}  // namespace

std::string TargetOf(const std::string& Base, std::string Name, bool Junk) {
  for (char& c : Name)
    if (c == '/') c = '\\';
  std::string relative;
  if (Junk) {
    const std::size_t cut = Name.find_last_of("\\:");
    relative = cut == std::string::npos ? Name : Name.substr(cut + 1);
  } else {
    const std::size_t colon = Name.rfind(':');
    if (colon != std::string::npos) Name.erase(0, colon + 1);
    for (std::size_t start = 0; start <= Name.size();) {
      std::size_t next = Name.find('\\', start);
      if (next == std::string::npos) next = Name.size();
      const std::string part = Name.substr(start, next - start);
      if (!part.empty() && part != "..") relative += (relative.empty() ? "" : "\\") + part;
      start = next + 1;
    }
  }
  return Base + "\\" + relative;
}

std::vector<std::vector<Job>> PlanExtraction(const ar::TArZipArchive& Archive, const std::vector<std::string>& Masks,
                                             bool Junk, unsigned Threads,
                                             const std::function<bool(int Entry)>& Excluded) {
  std::vector<Job> jobs;
  for (const std::string& mask : Masks)
    for (int i = 0; i < Archive.Count(); ++i)
      if (Archive.Items(i)->MatchesFileMask(mask) && !(Excluded && Excluded(i))) jobs.push_back({jobs.size(), i});
  if (Threads <= 1 || Archive.FSpanned || jobs.size() < 2) return {jobs};

  // The jobs grouped by what they make, each group with its weight; groups
  // in the order of their first job.
  struct Group {
    std::vector<Job> Jobs;
    std::uint64_t Weight = 0;
  };
  Layout layout;
  std::vector<Group> groups;
  std::map<std::string, std::size_t> groupOf;
  for (const Job& job : jobs) {
    const ar::TArArchiveItem* item = Archive.Items(job.Entry);
    const std::string& name = item->GetStoredName();
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const std::string key = layout.Add(ResolvedParts(TargetOf("", name, Junk)), folder && !Junk);
    auto [at, added] = groupOf.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].Jobs.push_back(job);
    groups[at->second].Weight += item->GetCompressedSize() + kEntryCost;
  }
  for (const auto& [key, spelt] : layout.Folders)
    if (layout.Files.count(key) != 0) layout.Entangled = true;
  if (layout.Entangled) return {jobs};

  // The heaviest group first, each to the worker with the least weight so far.
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return groups[a].Weight > groups[b].Weight; });
  std::vector<std::vector<Job>> shares(std::min<std::size_t>(Threads, groups.size()));
  std::vector<std::uint64_t> load(shares.size(), 0);
  for (std::size_t g : order) {
    const std::size_t least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[least] += groups[g].Weight;
    shares[least].insert(shares[least].end(), groups[g].Jobs.begin(), groups[g].Jobs.end());
  }
  for (std::vector<Job>& share : shares)
    std::sort(share.begin(), share.end(), [](const Job& a, const Job& b) { return a.Sequence < b.Sequence; });
  return shares;
}

}  // namespace unzipper
