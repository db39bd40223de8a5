// Byte buffers that cross the library's boundary: shared immutable payloads and
// secrets that are wiped when dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tidewheel {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Overwrites memory so that the compiler cannot drop the store (OPENSSL_cleanse).
void secure_wipe(void* data, std::size_t size) noexcept;

// Allocator that wipes every buffer before giving it back, so a vector of secret
// bytes leaves nothing behind, also when it reallocates.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT(implicit)
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Variable-length secret (session keys, SRP values, shared secrets).
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Fixed-length secret, wiped on destruction.
template <std::size_t N>
struct SecretArray {
  std::array<std::uint8_t, N> bytes{};

  SecretArray() = default;
  explicit SecretArray(const std::array<std::uint8_t, N>& b) : bytes(b) {}
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { secure_wipe(bytes.data(), bytes.size()); }

  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  std::span<const std::uint8_t, N> span() const noexcept { return bytes; }
  friend bool operator==(const SecretArray& a, const SecretArray& b) { return a.bytes == b.bytes; }
};

// A shared, immutable, reference-counted byte buffer, handed on without copying.
// It shows the first size() bytes of its storage; the storage may be larger.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(Bytes bytes) : size_(bytes.size()), data_(std::make_shared<Bytes>(std::move(bytes))) {}

  const std::uint8_t* data() const noexcept { return data_ ? data_->data() : nullptr; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size() == 0; }
  ByteSpan span() const noexcept { return {data(), size()}; }
  // Number of holders of the same buffer (for checks that nothing was copied).
  long use_count() const noexcept { return data_.use_count(); }

  // The storage while this is its only holder, none otherwise: a reader whose last
  // buffer came back untouched fills it again instead of allocating another. Resize
  // the storage as needed, then show the bytes with `show`.
  Bytes* storage_if_unique() noexcept {
    if (!data_ || data_.use_count() != 1) return nullptr;
    // The last other holder may have let go on another thread: what it read of the bytes
    // comes before what the reader now writes into them.
    std::atomic_thread_fence(std::memory_order_acquire);
    return data_.get();
  }
  // Shows the first `size` bytes of the storage (at most its size).
  void show(std::size_t size) noexcept { size_ = data_ && size <= data_->size() ? size : 0; }

 private:
  std::size_t size_ = 0;
  std::shared_ptr<Bytes> data_;
};

}  // namespace tidewheel
