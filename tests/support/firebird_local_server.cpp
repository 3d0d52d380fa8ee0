// The local Firebird server of a shop's Windows machine, as the Windows tests under Wine meet it.
//
// On a shop's machine an attachment without a host goes from fbclient.dll to the Firebird server
// installed on the same machine through XNET, Windows' local protocol of shared memory and
// events. Under Wine there is no Windows Firebird server to answer XNET: the tests' server is the
// native one of tools/services.sh. This provider plugin of the tests' Windows client root takes
// the local road instead and hands the attachment, with its path unchanged, to the Remote
// provider for the services' server (RIZUVIVA_TEST_FIREBIRD_HOST and _PORT), whose
// databases.conf names the Wine drive C's files by their Windows paths. Everything else (the
// client library, the login, the statements, the server's own answers and errors) is the real
// thing.
#include <firebird/Interface.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using Firebird::CheckStatusWrapper;
using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::IPluginBase;
using Firebird::IPluginConfig;
using Firebird::IPluginManager;
using Firebird::IPluginSet;
using Firebird::IProvider;
using Firebird::IReferenceCounted;
using Firebird::IService;
using Firebird::IStatus;

IMaster* master = nullptr;

// Whether the call failed; its errors stay in the status.
bool Failed(CheckStatusWrapper* status) {
  return (status->getState() & IStatus::STATE_ERRORS) != 0;
}

void Unavailable(CheckStatusWrapper* status) {
  const ISC_STATUS errors[] = {isc_arg_gds, isc_unavailable, isc_arg_end};
  status->setErrors(errors);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class LocalServerProvider final
    : public Firebird::IProviderImpl<LocalServerProvider, CheckStatusWrapper> {
 public:
  void addRef() { ++references_; }
  int release() {
    if (--references_ != 0) return 1;
    delete this;
    return 0;
  }
  void setOwner(IReferenceCounted* owner) { owner_ = owner; }
  IReferenceCounted* getOwner() { return owner_; }

  IAttachment* attachDatabase(CheckStatusWrapper* status, const char* fileName, unsigned dpbLength,
                              const unsigned char* dpb) {
    IProvider* remote = Remote(status);
    if (remote == nullptr) return nullptr;
    IAttachment* attachment =
        remote->attachDatabase(status, Target(fileName).c_str(), dpbLength, dpb);
    remote->release();
    return attachment;
  }

  IAttachment* createDatabase(CheckStatusWrapper* status, const char* fileName, unsigned dpbLength,
                              const unsigned char* dpb) {
    IProvider* remote = Remote(status);
    if (remote == nullptr) return nullptr;
    IAttachment* attachment =
        remote->createDatabase(status, Target(fileName).c_str(), dpbLength, dpb);
    remote->release();
    return attachment;
  }

  IService* attachServiceManager(CheckStatusWrapper* status, const char*, unsigned,
                                 const unsigned char*) {
    Unavailable(status);
    return nullptr;
  }

  void shutdown(CheckStatusWrapper*, unsigned, const int) {}
  void setDbCryptCallback(CheckStatusWrapper*, Firebird::ICryptKeyCallback*) {}

 private:
  ~LocalServerProvider() = default;

  // The services' server, in the "host/port:path" form that the Remote provider reads.
  static std::string Target(const char* fileName) {
    return Environment("RIZUVIVA_TEST_FIREBIRD_HOST") + "/" +
           Environment("RIZUVIVA_TEST_FIREBIRD_PORT") + ":" + fileName;
  }

  // The client library's own Remote provider, with a reference for the caller.
  static IProvider* Remote(CheckStatusWrapper* status) {
    if (Environment("RIZUVIVA_TEST_FIREBIRD_PORT").empty()) {
      Unavailable(status);
      return nullptr;
    }
    IPluginSet* plugins = master->getPluginManager()->getPlugins(
        status, IPluginManager::TYPE_PROVIDER, "Remote", nullptr);
    if (Failed(status)) return nullptr;
    IPluginBase* plugin = plugins->getPlugin(status);
    plugins->release();
    if (Failed(status)) return nullptr;
    if (plugin == nullptr) Unavailable(status);
    return static_cast<IProvider*>(plugin);
  }

  std::atomic<int> references_{0};
  IReferenceCounted* owner_ = nullptr;
};

class Factory final : public Firebird::IPluginFactoryImpl<Factory, CheckStatusWrapper> {
 public:
  IPluginBase* createPlugin(CheckStatusWrapper*, IPluginConfig*) {
    auto* provider = new LocalServerProvider;
    provider->addRef();
    return provider;
  }
};

class Module final : public Firebird::IPluginModuleImpl<Module, CheckStatusWrapper> {
 public:
  void doClean() {}
  void threadDetach() {}
};

Factory factory;
Module module;

}  // namespace

extern "C" __declspec(dllexport) void FB_PLUGIN_ENTRY_POINT(IMaster* firebird) {
  master = firebird;
  IPluginManager* plugins = master->getPluginManager();
  plugins->registerModule(&module);
  plugins->registerPluginFactory(IPluginManager::TYPE_PROVIDER, "RzLocalServer", &factory);
}
