#pragma once
// How `unzipper extract` shares the entries of an archive among its workers:
// each worker extracts its own share over its own archive object, and the run
// ends with the same files, dates and failures as on one thread.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ar {
class TArZipArchive;
}

namespace unzipper {

// The extraction of one entry: the entry's index and its place in the run,
// where the masks come one after the other and the entries matching each in
// archive order (an entry matching two masks is extracted twice).
struct Job {
  std::size_t Sequence = 0;
  int Entry = 0;
};

// The file an entry's name leads to below Base, as the engine builds it:
// with the folders of the name made relative (no drive, no empty or ".."
// parts), or flattened to the bare name.
std::string TargetOf(const std::string& Base, std::string Name, bool Junk);

// The jobs of each worker, each worker's in the run's order; at most Threads
// workers, none without jobs. Entries whose names lead to the same file go to
// one worker, so that the first of them in the run wins as on one thread; the
// shares are dealt out by compressed size, the largest first, each to the
// worker with the least so far. A single worker gets every job when Threads
// is 1, when the archive is a spanned or split set (it changes disks), or
// when entries depend on each other through their folders (a file where
// another entry needs a folder, or one folder spelt in two letter cases),
// which only one thread extracts as one thread would.
// Entries for which Excluded (when given) is true are left out.
std::vector<std::vector<Job>> PlanExtraction(const ar::TArZipArchive& Archive, const std::vector<std::string>& Masks,
                                             bool Junk, unsigned Threads,
                                             const std::function<bool(int Entry)>& Excluded = {});

}  // namespace unzipper
