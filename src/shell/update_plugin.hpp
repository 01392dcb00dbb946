#pragma once
// The page's road to the self-update facility: "update.check" answers null or a release handle
// {rid, version, notes, rawJson}; "update.download_and_install" {rid} downloads, verifies and
// installs that release and answers null; "resources.close" {rid} lets a handle go. The facility's
// work runs on the executor's threads, never on the window's.
#include <functional>
#include <memory>

#include "bridge/executor.hpp"
#include "platform/updater.hpp"
#include "shell/plugins.hpp"

namespace velto::shell {

// Builds the facility once the application exists (its configuration and data folder are known
// then). A maker that throws leaves every update call rejected with its text.
using UpdaterMaker = std::function<std::unique_ptr<platform::Updater>(platform::WindowShell&)>;

struct UpdatePlugins {
    std::unique_ptr<Plugin> update;     // group "update"
    std::unique_ptr<Plugin> resources;  // group "resources"
};

UpdatePlugins make_update_plugins(UpdaterMaker make_updater, std::shared_ptr<Executor> executor);

}  // namespace velto::shell
