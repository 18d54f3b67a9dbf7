#pragma once

#include "catalog/catalog.h"
#include "catalog/json.h"

namespace bridge {

// How the maker's signatures stand for a held catalog, as the page and `kelvora-tools
// repository --json` get it:
//   {"state": "verified", "root_version", "timestamp_version", "snapshot_version",
//    "targets_version", "expires" ("2027-01-12T00:00:00Z"), "line"}
//   {"state": "not_verified", "line"}: a build without the maker's root
//   {"state": "refused", "problem" ("expired", "rollback", "mix_and_match", "too_large",
//    "bad_signature", "target_mismatch", "malformed", "unavailable", "delegations"), "role",
//    "expired_on" (for "expired"), "detail", "line"}
// "line" is the program's English sentence. Any thread.
catalog::Json signing_json(const catalog::Catalog& held);

}  // namespace bridge
