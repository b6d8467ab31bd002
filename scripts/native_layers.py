# Which way is down in src/: every directory of src/, bottom first. A file
# of a directory includes headers of its own directory and of the directories
# listed before it, never of one listed after it, so no two modules include
# each other and app/, which only assembles the program, is included by
# nothing but the end-to-end executable's commands. A new module takes the
# place just above the highest directory it includes; when a module needs
# something of one above it, move the shared part down (into the lower
# module, or into a small module both sit above) rather than moving the line.
# scripts/check_native_includes.py holds src/ to this order; `make test` runs
# it as the CTest test build_guard.module_includes.
NATIVE_ORDER = [
    # The layers every module stands on.
    'common',  # the platform-free kit: Result, JSON, UTF-8, URLs
    'platform',  # files, processes, program lookup, sockets, crypto, keychain, logging
    'ipc',  # the command machinery and the module context
    # Modules over the layers only.
    'chat_model_mappings',
    'usage_scripts',
    'single_instance',
    'brivet_cli',
    'brivet_versions',
    'chat_history',
    'runtime_events',
    'media_storage',
    'local_models',
    'task_notifications',
    'directory_autocomplete',
    'credential_session',
    'coding_tool_access',
    'remote_workspaces',
    'project_remote_sources',
    # Modules over other modules.
    'brivet_usage',
    'featherless',
    'model_setup',
    'openrouter_chat',
    'brivet_audio',
    'projects',
    'coding_tools',
    'remote_runs',
    'agent_runs',
    'chief_jobs',
    # The window host (with the platform layer, the only code that sees GTK
    # and WebKitGTK), the program's assembly, and the commands only the
    # end-to-end executable adds.
    'host',
    'app',
    'testing_commands',
]
