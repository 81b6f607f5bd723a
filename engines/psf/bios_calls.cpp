/*
 * Carries out the calls that Bios::call() looks up in the tables A0, B0 and C0. A handler takes
 * its arguments from the guest registers through arg(), works on guest memory, the hardware or the
 * private state of Bios, and leaves any result in v0. The plain functions at the top do the string
 * work, so that several calls can share them. pc already points at the caller when a handler
 * starts, so a handler changes it only to continue elsewhere. Events and threads opened here are
 * the records that the interrupt and thread code in Bios acts on.
 */
#include "bios_calls.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "console.h"

namespace zb::psf {

using namespace gpr;

namespace {

// A guest count can be any 32-bit value, so one such as 0xffffffff is cut to 0x200000 and the loop
// still ends.
uint32_t clamp_count(uint32_t count) { return count < kGuestWalkLimit ? count : kGuestWalkLimit; }

// The C library's string and memory functions over guest memory, byte by
// byte through the memory map; walks stop after the size of RAM.

uint32_t string_length(MemoryMap &m, uint32_t s)
{
    uint32_t n = 0;
    while (n < kGuestWalkLimit && m.read8(s + n))
        ++n;
    return n;
}

void copy_bytes(MemoryMap &m, uint32_t to, uint32_t from, uint32_t count)
{
    count = clamp_count(count);
    // Each byte is read just before its write, in ascending order. If to is from + 1, the first
    // byte spreads over the whole range.
    for (uint32_t i = 0; i < count; ++i)
        m.write8(to + i, m.read8(from + i));
}

void fill_bytes(MemoryMap &m, uint32_t to, uint32_t value, uint32_t count)
{
    count = clamp_count(count);
    for (uint32_t i = 0; i < count; ++i)
        m.write8(to + i, value);
}

// Compares bytes as values from 0 to 255 and returns the first difference, so 0x80 against 0x7f
// gives 1. A count of 0 gives 0.
int32_t compare_bytes(MemoryMap &m, uint32_t a, uint32_t b, uint32_t count)
{
    count = clamp_count(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t x = static_cast<int32_t>(m.read8(a + i));
        int32_t y = static_cast<int32_t>(m.read8(b + i));
        if (x != y)
            return x - y;
    }
    return 0;
}

int32_t compare_strings(MemoryMap &m, uint32_t a, uint32_t b)
{
    for (uint32_t i = 0; i < kGuestWalkLimit; ++i) {
        int32_t x = static_cast<int32_t>(m.read8(a + i));
        int32_t y = static_cast<int32_t>(m.read8(b + i));
        // Two NULs at the same place end the walk with 0. If one string is a prefix of the other,
        // its NUL differs from the other's byte, so the shorter sorts first.
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

uint32_t find_char(MemoryMap &m, uint32_t s, uint32_t c, bool last)
{
    uint8_t wanted = static_cast<uint8_t>(c);
    uint32_t found = 0;
    for (uint32_t i = 0; i < kGuestWalkLimit; ++i) {
        uint32_t byte = m.read8(s + i);
        // The match is tested before the NUL, so a search for 0 finds the terminator. With last
        // set, the walk goes on and keeps the latest match; 0 means none.
        if (byte == wanted) {
            found = s + i;
            if (!last)
                return found;
        }
        if (byte == 0)
            break;
    }
    return found;
}

// The length of the prefix of `s` whose bytes are all in (or all outside)
// the string `set`.
uint32_t span(MemoryMap &m, uint32_t s, uint32_t set, bool in_set)
{
    // A lookup by byte value avoids walking the set again for each byte. NUL is never marked, and
    // the loop below stops at it for either in_set value: "aab" with set "a" gives 2, or 0 when
    // in_set is false.
    bool member[256] = {};
    uint32_t set_length = string_length(m, set);
    for (uint32_t i = 0; i < set_length; ++i)
        member[m.read8(set + i)] = true;
    uint32_t n = 0;
    for (; n < kGuestWalkLimit; ++n) {
        uint32_t byte = m.read8(s + n);
        if (byte == 0 || member[byte] != in_set)
            break;
    }
    return n;
}

uint32_t find_string(MemoryMap &m, uint32_t haystack, uint32_t needle)
{
    // Copies both strings to the host for std::string::find. An empty needle matches at offset 0
    // and so returns haystack itself; 0 means not found.
    auto text = [&](uint32_t s) {
        std::string out(string_length(m, s), '\0');
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(m.read8(s + static_cast<uint32_t>(i)));
        return out;
    };
    size_t at = text(haystack).find(text(needle));
    return at == std::string::npos ? 0 : haystack + static_cast<uint32_t>(at);
}

int32_t to_integer(MemoryMap &m, uint32_t s)
{
    uint32_t i = 0;
    while (i < kGuestWalkLimit && (m.read8(s + i) == ' ' || (m.read8(s + i) >= '\t' && m.read8(s + i) <= '\r')))
        ++i;
    bool negative = false;
    if (m.read8(s + i) == '-' || m.read8(s + i) == '+')
        negative = m.read8(s + i++) == '-';
    // Unsigned, so that too many digits wrap modulo 2^32 without undefined behaviour. "-12x" stops
    // at x with 12 and returns -12; no digits give 0.
    uint32_t value = 0;
    for (; i < kGuestWalkLimit; ++i) {
        uint32_t byte = m.read8(s + i);
        if (byte < '0' || byte > '9')
            break;
        value = value * 10 + (byte - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Root counter a0 & 3 (3 is the vertical blank, which the calls leave alone)
// and its interrupt status bit.
uint32_t counter_of(uint32_t a0) { return a0 & 3; }
uint32_t counter_bit(uint32_t counter) { return counter == 3 ? 1u : 0x10u << counter; }

// The event block a handle names: its class slot in the low byte, its
// specifier slot in the next.
uint32_t handle_event(uint32_t handle) { return kEventArea + (handle & 0xff) * 512 + ((handle >> 8) & 0xff) * 16; }

}  // namespace

// One handler per call, each named after its call.
struct BiosCalls {
    static MemoryMap &memory(Bios &bios) { return bios.console_.memory; }
    static CpuState &cpu(Bios &bios) { return bios.console_.cpu.state; }

    // A0: the C library.
    static void abs(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        // Negated as unsigned, so 0x80000000 causes no signed overflow and comes back unchanged.
        b.set_result(static_cast<int32_t>(a0) < 0 ? 0u - a0 : a0);
    }
    static void atoi(Bios &b) { b.set_result(static_cast<uint32_t>(to_integer(memory(b), b.arg(0)))); }
    // ra still holds the return address of this call, so the buffer leads back to just after it.
    // The 0 tells this first return from a later one through long_jmp().
    static void set_jmp(Bios &b)
    {
        b.save_jump_buffer(b.arg(0));
        b.set_result(0);
    }
    static void long_jmp(Bios &b)
    {
        uint32_t a0 = b.arg(0), a1 = b.arg(1);
        b.restore_jump_buffer(a0);
        b.set_result(a1);
        // call() set pc from the old ra; the restore has replaced ra, so pc is set again. a1 is
        // passed on as it is, even 0.
        cpu(b).pc = cpu(b).r[kRa];
    }
    static void strcat(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1);
        copy_bytes(m, a0 + string_length(m, a0), a1, string_length(m, a1) + 1);
        b.set_result(a0);
    }
    static void strncat(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1), a2 = b.arg(2);
        uint32_t end = a0 + string_length(m, a0);
        uint32_t n = string_length(m, a1);
        // a2 limits only the bytes taken from a1; the NUL comes on top, so up to a2 + 1 bytes are
        // written.
        n = n < a2 ? n : a2;
        copy_bytes(m, end, a1, n);
        m.write8(end + n, 0);
        b.set_result(a0);
    }
    static void strcmp(Bios &b) { b.set_result(static_cast<uint32_t>(compare_strings(memory(b), b.arg(0), b.arg(1)))); }
    // Stops at the first NUL in either string; the result is only the sign.
    static void strncmp(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1), a2 = b.arg(2);
        int32_t result = 0;
        // Reaching a NUL leaves 0, so "ab" and "abc" compare equal. 'a' against 'c' differs by -2
        // and gives -1.
        for (uint32_t i = 0; i < clamp_count(a2); ++i) {
            uint32_t x = m.read8(a0 + i);
            uint32_t y = m.read8(a1 + i);
            if (x == 0 || y == 0)
                break;
            if (x != y) {
                result = static_cast<int8_t>(x - y) < 0 ? -1 : 1;
                break;
            }
        }
        b.set_result(static_cast<uint32_t>(result));
    }
    static void strcpy(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1);
        copy_bytes(m, a0, a1, string_length(m, a1) + 1);
        b.set_result(a0);
    }
    // Copies up to and including the NUL, at most a2 bytes; the rest is
    // not filled.
    static void strncpy(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1), a2 = b.arg(2);
        uint32_t n = string_length(m, a1) + 1;
        copy_bytes(m, a0, a1, n < a2 ? n : a2);
        b.set_result(a0);
    }
    static void strlen(Bios &b) { b.set_result(string_length(memory(b), b.arg(0))); }
    static void strchr(Bios &b) { b.set_result(find_char(memory(b), b.arg(0), b.arg(1), false)); }
    static void strrchr(Bios &b) { b.set_result(find_char(memory(b), b.arg(0), b.arg(1), true)); }
    static void strpbrk(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        // Counts the bytes outside the set, so the byte at that point is either the first match or
        // the NUL, which gives 0.
        uint32_t at = span(memory(b), a0, b.arg(1), false);
        b.set_result(memory(b).read8(a0 + at) ? a0 + at : 0);
    }
    static void strspn(Bios &b) { b.set_result(span(memory(b), b.arg(0), b.arg(1), true)); }
    static void strcspn(Bios &b) { b.set_result(span(memory(b), b.arg(0), b.arg(1), false)); }
    static void strstr(Bios &b) { b.set_result(find_string(memory(b), b.arg(0), b.arg(1))); }
    static void toupper(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        b.set_result(a0 >= 'a' && a0 <= 'z' ? a0 - 32 : a0);
    }
    static void tolower(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        b.set_result(a0 >= 'A' && a0 <= 'Z' ? a0 + 32 : a0);
    }
    static void bcopy(Bios &b) { copy_bytes(memory(b), b.arg(1), b.arg(0), b.arg(2)); }
    static void bzero(Bios &b) { fill_bytes(memory(b), b.arg(0), 0, b.arg(1)); }
    static void memcmp(Bios &b)
    {
        b.set_result(static_cast<uint32_t>(compare_bytes(memory(b), b.arg(0), b.arg(1), b.arg(2))));
    }
    // Ascending, so an overlap behind the source repeats its bytes.
    static void memcpy(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        copy_bytes(memory(b), a0, b.arg(1), b.arg(2));
        b.set_result(a0);
    }
    static void memset(Bios &b)
    {
        uint32_t a0 = b.arg(0);
        fill_bytes(memory(b), a0, b.arg(1) & 0xff, b.arg(2));
        b.set_result(a0);
    }
    static void memchr(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t a0 = b.arg(0), a1 = b.arg(1), a2 = b.arg(2);
        b.set_result(0);
        for (uint32_t i = 0; i < clamp_count(a2); ++i) {
            if (m.read8(a0 + i) == (a1 & 0xff)) {
                b.set_result(a0 + i);
                break;
            }
        }
    }
    // 1 to 32767.
    static void rand(Bios &b) { b.set_result(static_cast<uint32_t>(uint64_t{b.next_random()} * 32767 >> 31) + 1); }
    // Replaces the whole generator state. After a seed of 1, which init() also sets, the state
    // becomes 1103527590, next_random() gives 551763795, and rand() scales that by 32767 / 2^31 to
    // 8418 and adds 1, giving 8419.
    static void srand(Bios &b) { b.random_state_ = b.arg(0); }
    static void malloc(Bios &b) { b.allocate(b.arg(0)); }
    static void init_heap(Bios &b) { b.init_heap(b.arg(0), b.arg(1)); }
    static void card_init(Bios &b)
    {
        b.deliver_event(0xf0000011, 4, true);
        b.deliver_event(0xf4000001, 4, true);
    }

    // B0: root counters.
    static void set_root_counter(Bios &b)
    {
        uint32_t counter = counter_of(b.arg(0));
        uint32_t flags = b.arg(2);
        if (counter == 3)
            return;
        RootCounters &counters = b.console_.counters;
        counters.write_target(counter, b.arg(1) & 0xffff);
        uint32_t mode = 0;
        if (flags & 0x1000)
            mode |= 0x50;
        if (flags & 0x100)
            mode |= 0x08;
        if (flags & 0x10)
            mode |= 0x01;
        if (flags & 0x1)
            mode |= counter == 2 ? 0x200 : 0x100;
        counters.write_mode(counter, mode);
    }
    static void get_root_counter(Bios &b)
    {
        uint32_t counter = counter_of(b.arg(0));
        b.set_result(counter == 3 ? 0 : b.console_.counters.read_count(counter));
    }
    static void enable_counter_interrupt(Bios &b)
    {
        Hardware &hw = b.console_.hardware;
        hw.set_interrupt_mask(hw.interrupt_mask() | counter_bit(counter_of(b.arg(0))));
        b.set_result(1);
    }
    static void disable_counter_interrupt(Bios &b)
    {
        Hardware &hw = b.console_.hardware;
        hw.set_interrupt_mask(hw.interrupt_mask() & ~counter_bit(counter_of(b.arg(0))));
    }
    static void reset_root_counter(Bios &b)
    {
        uint32_t counter = counter_of(b.arg(0));
        if (counter == 3)
            return;
        RootCounters &counters = b.console_.counters;
        counters.write_mode(counter, 0);
        counters.write_target(counter, 0);
        counters.write_count(counter, 0);
    }

    // B0: events.
    static void deliver_event(Bios &b) { b.deliver_event(b.arg(0), b.arg(1), true); }
    // The block's address follows from class and specifier, so opening the same pair again
    // overwrites the same block. It starts out waiting and takes no deliveries until
    // enable_event().
    static void open_event(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t event_class = b.arg(0), specifier = b.arg(1);
        uint32_t event = Bios::event_address(event_class, specifier);
        m.write32(event + kEventStatus, kEventWaiting);
        m.write32(event + kEventMode, b.arg(2));
        m.write32(event + kEventHandler, b.arg(3));
        // Packs the two indexes that handle_event() unpacks: 0xf2000003 with specifier 2 gives 67
        // + (1 << 8) = 0x143, which leads back to the same block.
        b.set_result(Bios::class_slot(event_class) * 32 + (event_class & 0x1f) +
                     (Bios::specifier_slot(specifier) << 8));
    }
    // The result is 1 whatever the status was before. Mode and handler stay, so an event can be
    // disabled and enabled again without reopening it.
    static void set_event_status(Bios &b, uint32_t status)
    {
        memory(b).write32(handle_event(b.arg(0)) + kEventStatus, status);
        b.set_result(1);
    }
    static void close_event(Bios &b) { set_event_status(b, kEventFree); }
    static void enable_event(Bios &b) { set_event_status(b, kEventActive); }
    static void disable_event(Bios &b) { set_event_status(b, kEventWaiting); }
    // A delivered event becomes active again: result 1; otherwise 0.
    static void test_event(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t event = handle_event(b.arg(0));
        if (m.read32(event + kEventStatus) == kEventDelivered) {
            m.write32(event + kEventStatus, kEventActive);
            b.set_result(1);
        } else {
            b.set_result(0);
        }
    }
    // Takes class and specifier rather than a handle. Only a delivered event whose mode is
    // kModeMarkDelivered is rearmed; the rest keep their status.
    static void undeliver_event(Bios &b)
    {
        MemoryMap &m = memory(b);
        uint32_t event = Bios::event_address(b.arg(0), b.arg(1));
        if (m.read32(event + kEventStatus) == kEventDelivered && m.read32(event + kEventMode) == kModeMarkDelivered)
            m.write32(event + kEventStatus, kEventActive);
    }

    // B0: threads.
    static void open_thread(Bios &b)
    {
        b.set_result(0xffffffff);  // all records in use
        // Record 0 belongs to the program that init() marked as current, so the first thread
        // opened is 1. The result is the index that change_thread() and close_thread() take.
        for (uint32_t i = 1; i < b.threads_.size(); ++i) {
            Bios::Thread &thread = b.threads_[i];
            if (thread.status == 0) {
                thread.status = 1;
                thread.resume = b.arg(0);
                thread.registers[kSp] = b.arg(1);
                thread.registers[kGp] = b.arg(2);
                b.set_result(i);
                break;
            }
        }
    }
    static void close_thread(Bios &b)
    {
        uint32_t index = b.arg(0) & 0xff;
        b.set_result(0);
        // Status 1 is open but not running; the current thread has 2 and so cannot close itself.
        if (index < b.threads_.size() && b.threads_[index].status == 1) {
            b.threads_[index].status = 0;
            b.set_result(1);
        }
    }
    static void change_thread(Bios &b) { b.change_thread(b.arg(0) & 0xff); }

    // B0: the end of an exception and the interrupt hook.
    static void return_from_exception(Bios &b)
    {
        CpuState &s = cpu(b);
        // Puts back the registers that exception() saved, undoing what the handlers did, v0
        // included. The pc then comes from epc and replaces the one call() set.
        s.r = b.context_.registers;
        s.lo = b.context_.lo;
        s.hi = b.context_.hi;
        b.return_from_exception();
    }
    static void reset_hook(Bios &b) { b.hook_ = 0; }
    // Keeps only the guest address: exception() reads the buffer anew at each interrupt while the
    // hook is set, so the program must leave it intact. An address of 0 means no hook.
    static void set_hook(Bios &b) { b.hook_ = b.arg(0); }
    static void c0_table(Bios &b) { b.set_result(0x674); }
    static void b0_table(Bios &b) { b.set_result(0x874); }

    // C0.
    static void enqueue_interrupt(Bios &b)
    {
        uint32_t slot = b.arg(0);
        // A slot holds one element, and a new one replaces it. Slots from 8 up are ignored, though
        // the result is 0 either way.
        if (slot < b.queue_.size())
            b.queue_[slot] = b.arg(1);
        b.set_result(0);
    }
    static void dequeue_interrupt(Bios &b)
    {
        uint32_t slot = b.arg(0);
        if (slot < b.queue_.size())
            b.queue_[slot] = 0;
        b.set_result(0);
    }
    static void exchange_table_word(Bios &b)
    {
        uint32_t address = 0x8600 + 4 * b.arg(0);
        uint32_t value = b.arg(1);
        b.set_result(memory(b).read32(address));
        memory(b).write32(address, value);
    }
};

namespace {

// Builds a table at compile time. Calls not listed stay null, which call() treats as a plain
// return, and the uint8_t cast keeps the index within the range that its 0xff mask can reach.
template <typename Call>
constexpr CallTable make_table(std::initializer_list<std::pair<Call, BiosCall>> calls)
{
    CallTable table{};
    for (const auto &[call, handler] : calls)
        table[static_cast<uint8_t>(call)] = handler;
    return table;
}

using C = BiosCalls;

// Several calls share a handler: kMemmove uses memcpy and therefore copies in ascending order, and
// kBcmp uses memcmp.
constexpr CallTable kA0Calls = make_table<A0Call>({
    {A0Call::kAbs, C::abs},         {A0Call::kLabs, C::abs},           {A0Call::kAtoi, C::atoi},
    {A0Call::kAtol, C::atoi},       {A0Call::kSetJmp, C::set_jmp},     {A0Call::kLongJmp, C::long_jmp},
    {A0Call::kStrcat, C::strcat},   {A0Call::kStrncat, C::strncat},    {A0Call::kStrcmp, C::strcmp},
    {A0Call::kStrncmp, C::strncmp}, {A0Call::kStrcpy, C::strcpy},      {A0Call::kStrncpy, C::strncpy},
    {A0Call::kStrlen, C::strlen},   {A0Call::kIndex, C::strchr},       {A0Call::kRindex, C::strrchr},
    {A0Call::kStrchr, C::strchr},   {A0Call::kStrrchr, C::strrchr},    {A0Call::kStrpbrk, C::strpbrk},
    {A0Call::kStrspn, C::strspn},   {A0Call::kStrcspn, C::strcspn},    {A0Call::kStrstr, C::strstr},
    {A0Call::kToupper, C::toupper}, {A0Call::kTolower, C::tolower},    {A0Call::kBcopy, C::bcopy},
    {A0Call::kBzero, C::bzero},     {A0Call::kBcmp, C::memcmp},        {A0Call::kMemcpy, C::memcpy},
    {A0Call::kMemset, C::memset},   {A0Call::kMemmove, C::memcpy},     {A0Call::kMemcmp, C::memcmp},
    {A0Call::kMemchr, C::memchr},   {A0Call::kRand, C::rand},          {A0Call::kSrand, C::srand},
    {A0Call::kMalloc, C::malloc},   {A0Call::kInitHeap, C::init_heap}, {A0Call::kCardInit, C::card_init},
});

// kWaitEvent shares enable_event: it returns at once with 1 and the event active, without blocking
// the guest.
constexpr CallTable kB0Calls = make_table<B0Call>({
    {B0Call::kSetRootCounter, C::set_root_counter},
    {B0Call::kGetRootCounter, C::get_root_counter},
    {B0Call::kEnableCounterInterrupt, C::enable_counter_interrupt},
    {B0Call::kDisableCounterInterrupt, C::disable_counter_interrupt},
    {B0Call::kResetRootCounter, C::reset_root_counter},
    {B0Call::kDeliverEvent, C::deliver_event},
    {B0Call::kOpenEvent, C::open_event},
    {B0Call::kCloseEvent, C::close_event},
    {B0Call::kWaitEvent, C::enable_event},
    {B0Call::kTestEvent, C::test_event},
    {B0Call::kEnableEvent, C::enable_event},
    {B0Call::kDisableEvent, C::disable_event},
    {B0Call::kOpenThread, C::open_thread},
    {B0Call::kCloseThread, C::close_thread},
    {B0Call::kChangeThread, C::change_thread},
    {B0Call::kReturnFromException, C::return_from_exception},
    {B0Call::kResetHook, C::reset_hook},
    {B0Call::kSetHook, C::set_hook},
    {B0Call::kUndeliverEvent, C::undeliver_event},
    {B0Call::kC0Table, C::c0_table},
    {B0Call::kB0Table, C::b0_table},
});

constexpr CallTable kC0Calls = make_table<C0Call>({
    {C0Call::kEnqueueInterrupt, C::enqueue_interrupt},
    {C0Call::kDequeueInterrupt, C::dequeue_interrupt},
    {C0Call::kExchangeTableWord, C::exchange_table_word},
});

}  // namespace

// trap() fetches the tables through these functions, so the tables themselves stay local to this
// source.
const CallTable &a0_calls() { return kA0Calls; }
const CallTable &b0_calls() { return kB0Calls; }
const CallTable &c0_calls() { return kC0Calls; }

}  // namespace zb::psf
