BUILD_DIR ?= build

.PHONY: run test sanitize build deps bench

run: build
	./$(BUILD_DIR)/brivet

test: build
	scripts/test.sh $(BUILD_DIR)

sanitize: build
	scripts/test-sanitizers.sh $(BUILD_DIR)

bench: build
	scripts/bench.sh $(BUILD_DIR)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -Wno-dev >/dev/null
	cmake --build $(BUILD_DIR)

deps:
	scripts/install-deps.sh
