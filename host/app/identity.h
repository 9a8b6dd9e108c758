#pragma once

namespace halvane::app {

// Application identity and the one window, fixed at build time.
inline constexpr char kProductName[] = "Halvane";
inline constexpr char kVersion[] = "0.1.0";
inline constexpr char kBundleId[] = "local.halvane.pilot";
// The bundle identifier read back to front, without the product's own last part.
inline constexpr char kOrganizationDomain[] = "halvane.local";
inline constexpr char kProfileName[] = "halvane";

inline constexpr char kWindowTitle[] = "Halvane";
inline constexpr int kWindowWidth = 1080;
inline constexpr int kWindowHeight = 780;
inline constexpr int kWindowMinWidth = 420;
inline constexpr int kWindowMinHeight = 500;

// The page's own origin: scheme "halvane", host "app".
inline constexpr char kScheme[] = "halvane";
inline constexpr char kHost[] = "app";
inline constexpr char kDocumentPath[] = "/index.html";
inline constexpr char kDocumentUrl[] = "halvane://app/index.html";

}  // namespace halvane::app
