/*
 * Keeps each event name as one inline constant, so that the files including it share a single
 * spelling.
 */
#pragma once

// Names of the events the backend emits to the page.
namespace varno::events {

// These are plain C strings: == between two of them compares addresses, so text is compared
// through std::string_view.
inline constexpr char const* backend_ready = "backend-ready";
inline constexpr char const* ai_chunk = "ai-chunk";
inline constexpr char const* ai_done = "ai-done";
inline constexpr char const* ai_error = "ai-error";
inline constexpr char const* ai_model_ready = "ai-model-ready";
inline constexpr char const* ai_model_error = "ai-model-error";
inline constexpr char const* ai_model_unloaded = "ai-model-unloaded";
inline constexpr char const* data_primed = "data-primed";
inline constexpr char const* model_download_progress = "model-download-progress";

}
