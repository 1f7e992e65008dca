#include "base/secret_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv/csv_reader.h"

namespace {

// The flags (VmFlags of /proc/self/smaps) of the mapping that holds address.
std::string MappingFlags(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') != std::string::npos) {
            inside = start <= wanted && wanted < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return "";
}

// The sanitizers' run-time library makes mlock do nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mlockWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool mlockWorks = false;
#else
constexpr bool mlockWorks = true;
#endif
#else
constexpr bool mlockWorks = true;
#endif

bool LockingAllowed(std::size_t bytes) {
    if (!mlockWorks) return false;
    rlimit limit{};
    return getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 4 * bytes);
}

bool AllZero(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST(SecretMemory, PagesAreAlignedLockedAndLeftOutOfCores) {
    const std::size_t page = SecretPageSize();
    SecretBuffer buffer(1 << 16);
    SecretString text = MakeSecretString();
    std::vector<int, SecretAllocator<int>> numbers(100000, 7);  // a rebound allocator, many pages
    for (const void* memory : {static_cast<const void*>(buffer.Data()), static_cast<const void*>(text.data()),
                               static_cast<const void*>(numbers.data())}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % page, 0u);
        const std::string flags = MappingFlags(memory);
        EXPECT_NE(flags.find(" dd "), std::string::npos) << "not left out of cores: " << flags;
        if (LockingAllowed(1 << 20)) {
            EXPECT_NE(flags.find(" lo "), std::string::npos) << "not locked: " << flags;
        }
    }
    EXPECT_EQ(buffer.Size(), 1u << 16);
    EXPECT_GE(text.capacity(), page - 1);
    EXPECT_TRUE(AllZero(buffer.Data(), buffer.Size()));
}

// Released pages are wiped; the last few are kept for the next allocation
// of their size, which is how their wiping can be seen.
TEST(SecretMemory, ReleasedPagesAreWipedAndReused) {
    const char* first;
    {
        SecretBuffer buffer(1 << 16);
        first = buffer.Data();
        const std::string password = "6vEQge7p7P7U";
        std::copy(password.begin(), password.end(), buffer.Data() + 1000);
        buffer.Data()[buffer.Size() - 1] = 'x';
    }
    SecretBuffer again(1 << 16);
    ASSERT_EQ(again.Data(), first);
    EXPECT_TRUE(AllZero(again.Data(), again.Size()));
}

// A short text lives in the string object, a long one in secret pages; Wipe
// reaches both, up to the capacity, WipeFilled up to the size.
TEST(SecretMemory, WipeReachesEveryByteTheTextHeld) {
    SecretString shortText = "hunter2";  // in the object itself
    const char* shortBytes = shortText.data();
    const std::size_t shortCapacity = shortText.capacity();
    Wipe(shortText);
    EXPECT_TRUE(shortText.empty());
    EXPECT_TRUE(AllZero(shortBytes, shortCapacity));

    SecretString text = MakeSecretString();
    const char* bytes = text.data();
    text.append(3000, 'x');
    text.resize(10);  // shrunk without a wipe: bytes past the end hold text
    Wipe(text);
    EXPECT_EQ(text.data(), bytes);  // still the same pages, kept for reuse
    EXPECT_TRUE(AllZero(bytes, text.capacity()));

    text.append("CYwGQknM");
    text.append(2000, 'y');
    WipeFilled(text);
    EXPECT_TRUE(AllZero(bytes, text.capacity()));
}

// The CSV reader's record text is wiped as the next record begins and at
// the end of the input: once the sink has a record, its bytes do not stay.
TEST(SecretMemory, CsvReaderWipesEachRecordsText) {
    class Keeper final : public CsvRecordSink {
    public:
        std::vector<std::string_view> passwords;  // the reader's own bytes
        void Record(const CsvRecord& record) override { passwords.push_back(record.Field(1)); }
        void Malformed(const Reason&) override {}
    };
    Keeper sink;
    CsvReader reader(sink);
    const std::string text = "Title,Password\nMail,6vEQge7p7P7U\n\"Shop\",\"123456\"\nBank,\"a,\"\"b\"\"\"";
    reader.Feed(text.data(), text.size());
    reader.Finish();
    ASSERT_EQ(sink.passwords.size(), 4u);
    for (std::string_view password : sink.passwords) EXPECT_TRUE(AllZero(password.data(), password.size()));
}

}  // namespace
