// What the wall's files share and nobody else sees: the store's side of a
// wall unit (wall_store.cpp), which the files' merges (wall_files.cpp), the
// archive's rebuild (wall_archive.cpp) and the moderation
// (wall_moderation.cpp) run between locking the wall and rewriting its
// files, and the reads of the data files those two share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "liner/store/store.h"
#include "liner/wall/wall.h"

namespace liner::wallstore {

// The three data files as they hold them: TESKORN.DAT, TESKORN.TIM and
// TESKORN.USR, each empty when there is none (or an empty one).
struct Images {
  std::string dat, tim, usr;
};

// The store's half of a change of the wall, opened under the wall's lock.
struct Unit {
  store::Store db;
  bool has_state = false;    // the store has written the files before
  std::string after[3];      // digests of the images it last wrote
  std::string before[3];     // and of the images those replaced
  std::string before_id[3];  // and which files held those (DosFileIdentity)
  std::string dir;           // the door directory, with its separator
  std::string id[3];         // which files the unit read
  std::string message;       // why the unit could not be had
};

// Opens the door directory's store (created when missing) and begins its
// unit. False when the wall goes on without a store; the reason is logged
// once per run.
bool BeginWallUnit(Unit& unit, std::string_view dir);
// disk: the files as read under the wall's lock. A file behind the store
// (its image the one the store's last unit replaced) becomes the store's
// image; one changed by another program or by hand is taken into the store
// as it stands (its lines with unknown times, its writer list); on the
// store's first unit the wall, its times and the writer list enter it.
// max_lines: the wall's lines in use are among them. False on a store error.
bool CatchUp(Unit& unit, Images& disk, int max_lines);
// Adds the lines, then the writer list, the images to be written and their
// digests, the replaced ones' digests and a new generation, and commits.
// False (the unit rolled back, the reason logged) when that fails.
// A network's unit also keeps the messages it took and its own values.
struct NetworkValues {
  std::vector<store::Taken> taken;
  const std::vector<std::pair<std::string, std::string>>* meta = nullptr;
};
bool CommitWallUnit(Unit& unit, const Images& replaced, const Images& written,
                    std::vector<store::Line>& added, const NetworkValues* network);
// Within a network's unit: whether the message was taken before (false on
// a store error, with *failed set and the unit rolled back), and whether
// any of the values differs from what the store keeps.
bool TakenBefore(Unit& unit, const store::Taken& taken, bool* failed);
bool ValuesDiffer(Unit& unit, const std::vector<std::pair<std::string, std::string>>& meta,
                  bool* failed);
// For readers: the files as read under the wall's shared lock, with every
// one that is behind the store replaced by the store's image, so that the
// three are of one save. Without a store (or with none written yet) they
// stay as read. wanted: which of dat, tim, usr the reader uses.
void CorrectForReader(std::string_view dir, Images& disk, const bool wanted[3]);

// The digest of an image, as the store's state names it (16 hex digits).
std::string Digest(std::string_view bytes);

// name in dir, with a '/' between them when dir has no separator at its end.
std::string FileIn(std::string_view dir, std::string_view name);
// A data file's bytes, opened shared; empty when it cannot be read or is
// larger than the largest of the three (the writer list).
std::string RawFile(const std::string& path);

}  // namespace liner::wallstore
