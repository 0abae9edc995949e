#include "ai/model_map_watch.h"
#include "common/temp_data_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace varno;

namespace {

constexpr std::size_t file_size = 64 * 4096;

// A file of `file_size` bytes of 'm', mapped as llama.cpp maps a model: shared, read only.
struct MappedFile {
    explicit MappedFile(std::filesystem::path path)
        : path(std::move(path))
    {
        std::ofstream(this->path, std::ios::binary) << std::string(file_size, 'm');
        fd = ::open(this->path.c_str(), O_RDONLY);
        bytes = static_cast<char const*>(::mmap(nullptr, file_size, PROT_READ, MAP_SHARED, fd, 0));
    }
    ~MappedFile()
    {
        ::munmap(const_cast<char*>(bytes), file_size);
        ::close(fd);
    }
    // Reads one byte of every page, as a decode reads the weights.
    long sum() const
    {
        long total = 0;
        for (std::size_t at = 0; at < file_size; at += 4096)
            total += *static_cast<char const volatile*>(bytes + at);
        return total;
    }

    std::filesystem::path path;
    int fd { -1 };
    char const* bytes { nullptr };
};

}

TEST(ModelMapWatch, ReadsPastTheShrunkEndFindZeros)
{
    varno::testing::TempDataHome home;
    MappedFile model(home.path() / "model.gguf");
    auto watch = ai::ModelMapWatch::start(model.path);
    ASSERT_TRUE(watch);
    EXPECT_EQ(model.sum(), 64 * 'm');
    EXPECT_FALSE(ai::model_map_lost());

    std::filesystem::resize_file(model.path, 3 * 4096 + 10);
    // Several threads meet the lost pages at once, as llama.cpp's own threads do.
    std::atomic<bool> go { false };
    std::vector<long> sums(4);
    std::vector<std::thread> readers;
    for (auto& sum : sums) {
        readers.emplace_back([&] {
            while (!go.load()) {
            }
            sum = model.sum();
        });
    }
    go.store(true);
    for (auto& reader : readers)
        reader.join();
    for (long sum : sums)
        EXPECT_EQ(sum, 4 * 'm'); // the page the file now ends in is kept; the rest reads as zeros
    EXPECT_EQ(model.sum(), 4 * 'm');
    EXPECT_TRUE(ai::model_map_lost());

    // Nothing of it outlives the watch.
    watch.reset();
    EXPECT_FALSE(ai::model_map_lost());
}

TEST(ModelMapWatchDeathTest, OtherFaultsKeepTheirOutcome)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    varno::testing::TempDataHome home;
    struct Case {
        char const* label;
        bool watched; // a watch on the file that shrinks, but none any more when it is read
    };
    for (Case c : { Case { "another file shrank", true }, Case { "the watch has ended", false } }) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT({
            MappedFile model(home.path() / "model.gguf");
            MappedFile data(home.path() / "data.bin");
            auto watch = ai::ModelMapWatch::start(c.watched ? model.path : data.path);
            if (!c.watched)
                watch.reset();
            std::filesystem::resize_file(data.path, 4096);
            std::exit(data.sum() == 'm' ? 0 : 1);
        }, ::testing::KilledBySignal(SIGBUS), "");
    }
}
