#include "main/dispatch.h"

#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/model_path.h"
#include "ai/worker.h"
#include "commands/assistant.h"
#include "commands/model_download.h"
#include "commands/model_files.h"
#include "db/connection.h"
#include "platform/system_info.h"

#include <cmath>
#include <memory>

namespace varno::main {

// Rows of the assistant requests, model worker, model files and download. How to write a row: src/main/dispatch.h.
void register_ai_commands(CommandTable& table)
{
    // Assistant requests.
    table.add("ai_infer", [](CommandArgs& args) {
        auto app = args.app();
        auto* db = args.state<db::NovelsDb>();
        auto request = args.json_value("request");
        return args.run([&] {
            auto inferred = commands::ai_infer(app, *db, request);
            if (!inferred)
                return reject_command(inferred.error().what);
            return resolve_command_unit();
        });
    });
    // Cancels in its turn, after the requests called before it, and answers from a task: an
    // answer given on the main thread would reach the page ahead of chunks emitted before the
    // cancel and still waiting for the main loop.
    table.add("ai_cancel", [](CommandArgs& args) {
        ai::cancel_ai_jobs();
        return args.spawn([] { return resolve_command_unit(); });
    });
    table.add("prime_data", [](CommandArgs& args) {
        auto app = args.app();
        auto* db = args.state<db::NovelsDb>();
        auto novel_id = args.i64("novelId");
        auto novel_name = args.string("novelName");
        auto lang = args.string("lang");
        return args.run([&] {
            commands::prime_data(app, *db, novel_id, novel_name, lang);
            return resolve_command_unit();
        });
    });
    table.add("data_kv_exists", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto lang = args.string("lang");
        return args.run([&] { return resolve_command_bool(ai::data_kv_exists(novel_id, lang)); });
    });
    table.add("invalidate_data_kv", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        return args.run([&] {
            ai::invalidate_data_kv(novel_id);
            return resolve_command_unit();
        });
    });
    table.add("invalidate_persona_kv", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        return args.run([&] {
            ai::invalidate_persona_kv(novel_id);
            return resolve_command_unit();
        });
    });

    // Model worker.
    table.add_now("check_ai_ready", [](CommandArgs& args) {
        return args.run([] { return resolve_command_bool(ai::model_ready_flag.load(std::memory_order_relaxed) != 0); });
    });
    table.add("start_model_load", [](CommandArgs& args) {
        auto app = args.app();
        return args.run([&] {
            ai::spawn_model_worker(app);
            return resolve_command_unit();
        });
    });
    // Unload and reload take their turn here, in the order of the calls, and wait for it in
    // their task.
    table.add("unload_model", [](CommandArgs& args) {
        auto turn = std::make_shared<ai::LifecycleTurn>(ai::LifecycleTurn::take());
        return args.spawn([turn] {
            ai::unload_model(std::move(*turn));
            return resolve_command_unit();
        });
    });
    table.add("reload_model", [](CommandArgs& args) {
        auto app = args.app();
        if (args.failed())
            return reject_command(args.failure()); // a turn dropped here would wait for the earlier ones
        auto turn = std::make_shared<ai::LifecycleTurn>(ai::LifecycleTurn::take());
        return args.spawn([app, turn] {
            ai::reload_model(app, std::move(*turn));
            return resolve_command_unit();
        });
    });

    // Model files.
    table.add("model_exists", [](CommandArgs& args) {
        return args.run([] { return resolve_command_bool(ai::resolve_model_path().has_value()); });
    });
    table.add("set_active_model", [](CommandArgs& args) {
        auto name = args.opt_string("name");
        return args.run([&] {
            ai::set_active_model(name);
            return resolve_command_unit();
        });
    });
    table.add("list_models", [](CommandArgs& args) {
        return args.run([] { return resolve_command_value(commands::list_models()); });
    });
    table.add("delete_model_file", [](CommandArgs& args) {
        auto name = args.string("name");
        return args.run([&] {
            auto deleted = commands::delete_model_file(name);
            if (!deleted)
                return reject_command(commands::model_file_error_text(deleted.error()));
            return resolve_command_unit();
        });
    });
    table.add_now("import_model_file", [](CommandArgs& args) {
        return args.spawn([] {
            auto imported = commands::import_model_file();
            if (!imported)
                return reject_command(commands::model_file_error_text(imported.error()));
            return resolve_command_bool(*imported);
        });
    });
    table.add_now("get_device_ram_gb", [](CommandArgs& args) {
        return args.run([] {
            auto total = platform::total_memory_bytes();
            return respond_f64_result(total ? static_cast<double>(*total) * std::ldexp(1.0, -30) : 0.0);
        });
    });

    // Model download: its commands run in call order (the partial file is removed or measured
    // there); the claim is taken here, so that a pause or cancel sent before the task starts counts.
    table.add("download_model", [](CommandArgs& args) {
        auto app = args.app();
        if (args.failed())
            return reject_command(args.failure());
        auto claim = commands::DownloadClaim::take();
        if (!claim)
            return reject_command(commands::download_error_text({ .kind = commands::DownloadStop::Running }));
        auto held = std::make_shared<commands::DownloadClaim>(std::move(*claim));
        return args.spawn([app, held] {
            auto downloaded = commands::download_model(app, std::move(*held));
            if (!downloaded)
                return reject_command(commands::download_error_text(downloaded.error()));
            return resolve_command_unit();
        });
    });
    table.add("pause_download", [](CommandArgs& args) {
        return args.run([] {
            commands::download_control.store(1, std::memory_order_relaxed);
            return resolve_command_unit();
        });
    });
    table.add("cancel_download", [](CommandArgs& args) {
        return args.run([] {
            commands::download_control.store(2, std::memory_order_relaxed);
            return resolve_command_unit();
        });
    });
    table.add("partial_progress", [](CommandArgs& args) {
        return args.run([] { return resolve_command_value(commands::partial_progress()); });
    });
    table.add("discard_partial", [](CommandArgs& args) {
        return args.run([] { return resolve_command_bool(commands::discard_partial()); });
    });
}

}
