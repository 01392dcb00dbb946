// The registry's stand-in: any file bytes give values or none, never a crash, in time linear in the
// number of keys and values.
#include "fuzz/fuzz_support.hpp"
#include "platform/linux/registry_file_linux.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using velto::platform::RegistryRoot;
    const auto answers = velto::platform::read_registry_export(
        velto::fuzz::text_of(data, size),
        {{RegistryRoot::CurrentUser, "Environment"},
         {RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"}});
    velto::fuzz::require(answers.size() == 2, "one answer per key");
    return 0;
}
