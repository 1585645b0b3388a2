#pragma once
// The permission data compiled into the program: the manifests of vellum's
// built-in plugins, and a grant table that grants nothing.
#include "vellum/acl.hpp"

namespace norvane::shell {

// The ten built-in manifests ("core", then "core:app" … "core:window"), each
// with its default set and an allow-/deny- permission per plugin command.
vellum::ManifestMap build_manifests();

// Empty maps and the own-manifest flag off: the program's commands are open
// to local pages only, and every plugin command but the channel fetch is shut.
vellum::GrantTable build_grants();

}  // namespace norvane::shell
