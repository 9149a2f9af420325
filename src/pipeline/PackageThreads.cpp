/*
 * Keeps one mark per thread; a scope restores the mark it found, so scopes can nest.
 */
#include "pipeline/PackageThreads.h"

namespace {
thread_local bool t_in_package = false;
}  // namespace

bool InPackageThread() noexcept { return t_in_package; }

PackageThreadScope::PackageThreadScope() noexcept : previous_(t_in_package) { t_in_package = true; }

PackageThreadScope::~PackageThreadScope() { t_in_package = previous_; }
