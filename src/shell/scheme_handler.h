#pragma once
// Serves the application's own pages and files from the table in the executable, and the raw
// bytes of command answers.

#include "shell/app_config.h"
#include "shell/asset_cache.h"
#include "shell/asset_table.h"

#include <QWebEngineUrlSchemeHandler>

namespace shell {

class BytesStore;

inline constexpr const char* kAssetScheme = "quorvale";
inline constexpr const char* kAssetOrigin = "quorvale://localhost";

// Must run before the application object exists.
void register_asset_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const AppConfig& config, const AssetTable& assets, BytesStore& bytes, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AppConfig& config_;
  const AssetTable& assets_;
  BytesStore& bytes_;
  AssetCache cache_;
};

}  // namespace shell
