#pragma once

#include "common/app_handle.h"

#include <chrono>
#include <memory>

namespace varno::ai {

// "start_model_load": starts a detached model worker thread and returns at once.
void spawn_model_worker(std::shared_ptr<AppHandle> app);

// The worker thread's body: checks memory and the model file, loads the model, emits
// "ai-model-ready" or "ai-model-error", runs jobs until its channel closes, then frees
// everything and emits "ai-model-unloaded".
void model_worker(std::shared_ptr<AppHandle> app);

// "unload_model": stops the worker (queued jobs still run) and waits 400 ms.
void unload_model();

// "reload_model": stops the worker, asks its running generation to stop, waits until it has
// released the backend, then starts a new worker.
void reload_model(std::shared_ptr<AppHandle> app);

// Waits until no worker holds the llama.cpp backend; false when `timeout` passed first.
bool wait_for_backend_release(std::chrono::milliseconds timeout);

}
