# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup configure build test run bench clean fuzz kill asan

setup:
	@scripts/setup.sh

configure: setup
	@. ./.setup.env && cmake --preset $(PRESET) -C cmake/demo_backend.cmake \
	  -DTALVO_PDFIUM_LIBRARY="$$TALVO_PDFIUM_LIBRARY" -DTALVO_ICON_DIR="$$TALVO_ICON_DIR" \
	  -DTALVO_FONT_DIR="$$TALVO_FONT_DIR" \
	  -DTALVO_EMOJI_DIR="$$TALVO_EMOJI_DIR" \
	  -DTALVO_LEAFLET_DIR="$$TALVO_LEAFLET_DIR" \
	  -DTALVO_EXTRA_CA_FILE="$(CURDIR)/$(BUILD_DIR)/test-ca/ca.pem" >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/test.sh $(BUILD_DIR) $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# `make fuzz [FUZZ_SECONDS=N] [FUZZ_JOBS=n]`: every decoder's libFuzzer target, built by clang in
# its own folder (the default build stays on the default toolchain), each run N seconds.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 3
FUZZ_CXX ?= clang++-16
FUZZ_CC ?= clang-16

fuzz:
	@scripts/setup.sh --fuzz
	@. ./.setup.env && cmake -S . -B $(FUZZ_DIR) -G Ninja -DTALVO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=Fuzz \
	  -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_FUZZ="-O1 -gline-tables-only" \
	  -DTALVO_PDFIUM_LIBRARY="$$TALVO_PDFIUM_LIBRARY" -DTALVO_ICON_DIR="$$TALVO_ICON_DIR" \
	  -DTALVO_FONT_DIR="$$TALVO_FONT_DIR" -DTALVO_EMOJI_DIR="$$TALVO_EMOJI_DIR" \
	  -DTALVO_LEAFLET_DIR="$$TALVO_LEAFLET_DIR" >/dev/null
	@cmake --build $(FUZZ_DIR) --target talvo_fuzz -j $(FUZZ_JOBS)
	@python3 scripts/fuzz.py $(FUZZ_DIR) --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS) $(FUZZ_ARGS)

# `make kill [KILLS=n] [SEED=s] [LANES=l]`: the real program killed n times at random moments
# (seeded; the seed is printed), each kill followed by a restart that must come back with its
# notes; l lanes run side by side.
KILLS ?= 200
SEED ?=
LANES ?= 3
kill: build
	@scripts/kill.sh $(BUILD_DIR) $(KILLS) "$(SEED)" $(LANES)

# `make asan [ASAN_JOBS=n] [ASAN_TEST_JOBS=n]`: the program, the demo backend and the window
# tests of the student's day built by clang with ASan and UBSan in build-asan/, run, and failed
# on any sanitizer report (scripts/asan.sh). Not part of `make test`.
ASAN_JOBS ?= 4
ASAN_TEST_JOBS ?= 3
asan:
	@scripts/asan.sh $(ASAN_JOBS) $(ASAN_TEST_JOBS)
