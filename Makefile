# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup configure build test run bench clean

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
	@scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
