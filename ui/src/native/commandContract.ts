// Generated from the native command table by tests/app/command_table_test.cpp: do not edit. Each command
// with its kind and its argument keys in the order the native side reads them ("?": may be absent or
// null). After changing a native command:
//   BRIVET_WRITE_COMMAND_CONTRACT=1 build/brivet_tests --gtest_filter='CommandContract.*'

/** The commands of the application. */
export interface NativeCommandContract {
  agent_workspace: { kind: 'sync'; keys: ['expectedVersion?'] };
  app_info: { kind: 'sync'; keys: [] };
  brivet_cli_listen: { kind: 'sync'; keys: ['onRequest'] };
  brivet_cli_reply: { kind: 'sync'; keys: ['id', 'reply'] };
  brivet_git_status: { kind: 'async'; keys: [] };
  brivet_project_context: { kind: 'async'; keys: ['scope', 'brivetId', 'projectIds', 'includeBrief'] };
  brivet_usage_reserve: { kind: 'async'; keys: ['scope', 'brivetId', 'policy', 'request'] };
  brivet_usage_settle: { kind: 'async'; keys: ['permit', 'tokens?'] };
  brivet_usage_summary: { kind: 'async'; keys: ['scope', 'brivetId'] };
  brivet_usage_validate: { kind: 'sync'; keys: ['policy'] };
  brivet_version_history: { kind: 'async'; keys: ['scope', 'id'] };
  brivet_version_restore: { kind: 'async'; keys: ['scope', 'id', 'commit', 'expected'] };
  brivet_version_save: { kind: 'async'; keys: ['scope', 'brivet', 'expected', 'message'] };
  brivet_versions_sync: { kind: 'async'; keys: ['scope', 'brivets'] };
  brivet_voice_preview: { kind: 'async'; keys: ['voice', 'text'] };
  brivet_working_target: { kind: 'async'; keys: ['scope', 'brivetId'] };
  cancel_agent: { kind: 'async'; keys: ['runId'] };
  change_projects: { kind: 'async'; keys: ['scope', 'change'] };
  chat_history_append: { kind: 'async'; keys: ['scope', 'event'] };
  chat_history_append_batch: { kind: 'async'; keys: ['scope', 'events'] };
  chat_history_delete_batch: { kind: 'async'; keys: ['scope', 'events'] };
  chat_history_previews: { kind: 'async'; keys: ['scope'] };
  chat_history_read: { kind: 'async'; keys: ['scope', 'conversationId'] };
  chief_job_diagnostics: { kind: 'async'; keys: ['scope', 'conversationId', 'sourceId', 'chiefId', 'jobId'] };
  coding_tool_models: { kind: 'async'; keys: ['scope', 'brivetId'] };
  configured_hosted_chat_models: { kind: 'sync'; keys: [] };
  control_chief_job: { kind: 'async'; keys: ['scope', 'conversationId', 'sourceId', 'chiefId', 'jobId', 'action', 'usage?'] };
  debug_in_terminal: { kind: 'sync'; keys: ['agent', 'prompt'] };
  deploy_mobile: { kind: 'sync'; keys: ['runId', 'native'] };
  featherless_enable_model: { kind: 'async'; keys: ['model', 'featherlessId'] };
  featherless_forget_key: { kind: 'async'; keys: [] };
  featherless_models: { kind: 'async'; keys: [] };
  featherless_open_keys: { kind: 'sync'; keys: [] };
  featherless_save_key: { kind: 'async'; keys: ['key'] };
  featherless_status: { kind: 'async'; keys: ['retryAccess'] };
  harness_installed: { kind: 'sync'; keys: ['harness'] };
  link_project_source: { kind: 'async'; keys: ['scope', 'actorBrivetId', 'brivetId', 'conversationId', 'sourceId', 'projectId', 'title', 'url'] };
  list_chief_jobs: { kind: 'async'; keys: ['scope', 'conversationId'] };
  list_directory_references: { kind: 'async'; keys: ['cwd?', 'remote?'] };
  list_project_sources: { kind: 'async'; keys: ['scope', 'actorBrivetId', 'brivetId', 'conversationId', 'sourceId', 'projectId'] };
  load_projects: { kind: 'async'; keys: ['scope'] };
  local_image_preview: { kind: 'async'; keys: ['path'] };
  local_model_reply: { kind: 'async'; keys: ['endpoint', 'model', 'messages', 'soulId', 'maxOutputTokens', 'usage'] };
  media_delete: { kind: 'async'; keys: ['purpose', 'ownerKey', 'id', 'mimeType'] };
  media_path: { kind: 'sync'; keys: ['purpose', 'ownerKey', 'id', 'mimeType', 'byteLength'] };
  media_save: { kind: 'async'; keys: ['purpose', 'ownerKey', 'dataUrl'] };
  model_catalog_origins: { kind: 'sync'; keys: [] };
  open_task_notification_settings: { kind: 'async'; keys: [] };
  openrouter_avatar_generate: { kind: 'async'; keys: ['model', 'prompt'] };
  openrouter_chat_cancel: { kind: 'sync'; keys: ['requestId'] };
  openrouter_chat_route: { kind: 'sync'; keys: ['model'] };
  openrouter_chat_start: { kind: 'async'; keys: ['requestId', 'model', 'body', 'onEvent', 'usage'] };
  openrouter_enable_model: { kind: 'async'; keys: ['model', 'provider', 'openrouterId'] };
  openrouter_forget_key: { kind: 'async'; keys: [] };
  openrouter_open_keys: { kind: 'sync'; keys: [] };
  openrouter_save_key: { kind: 'async'; keys: ['key'] };
  openrouter_status: { kind: 'async'; keys: ['retryAccess'] };
  pick_channel_directory: { kind: 'async'; keys: [] };
  probe_remote_workspace: { kind: 'async'; keys: ['host', 'path'] };
  provider_forget_key: { kind: 'async'; keys: ['provider'] };
  provider_has_key: { kind: 'async'; keys: ['provider', 'retryAccess'] };
  provider_save_key: { kind: 'async'; keys: ['provider', 'key'] };
  read_project_source: { kind: 'async'; keys: ['scope', 'actorBrivetId', 'brivetId', 'conversationId', 'sourceId', 'projectId', 'linkId', 'cursor?', 'query?', 'revision?'] };
  rebuild_native: { kind: 'sync'; keys: ['runId', 'install'] };
  remote_run_cancel: { kind: 'async'; keys: ['scope', 'runId'] };
  remote_run_poll: { kind: 'async'; keys: ['scope', 'runId'] };
  remote_runs_list: { kind: 'async'; keys: ['scope', 'conversationId'] };
  request_stop: { kind: 'sync'; keys: ['runId', 'reason'] };
  restart_app: { kind: 'sync'; keys: ['version'] };
  reveal_project_session: { kind: 'async'; keys: ['scope', 'projectId', 'linkId'] };
  run_agent: { kind: 'sync'; keys: ['runId', 'agent', 'model?', 'prompt', 'fullAccess', 'planSeed', 'commitMessage'] };
  run_workflow_agent: { kind: 'async'; keys: ['runId', 'agent', 'prompt', 'usage', 'purpose?', 'model?', 'access?', 'remoteContext?'] };
  runtime_event_append: { kind: 'sync'; keys: ['scope', 'event'] };
  runtime_events_read: { kind: 'sync'; keys: ['scope'] };
  save_project_brief: { kind: 'async'; keys: ['scope', 'actorBrivetId', 'brivetId', 'conversationId', 'sourceId', 'projectId', 'brief', 'citations'] };
  send_task_notification: { kind: 'async'; keys: ['id', 'conversationId', 'title', 'body'] };
  steer_agent: { kind: 'sync'; keys: ['runId', 'message'] };
  submit_chief_job: { kind: 'async'; keys: ['scope', 'conversationId', 'sourceId', 'chiefId', 'context', 'task?', 'agent?', 'model?', 'usage'] };
  take_task_notification_activations: { kind: 'sync'; keys: [] };
  task_notification_permission: { kind: 'async'; keys: ['request'] };
}

/** The commands only the end-to-end executable registers. */
export interface TestingCommandContract {
  test_answer_later: { kind: 'async'; keys: ['ms', 'value', 'error?'] };
  test_answer_next_chooser: { kind: 'sync'; keys: ['kind', 'path?'] };
  test_channel_burst: { kind: 'async'; keys: ['onMessage', 'count', 'perSecond?'] };
  test_channel_hold: { kind: 'sync'; keys: ['onMessage'] };
  test_channel_send_held: { kind: 'async'; keys: ['message'] };
  test_chief_job_time_limit: { kind: 'sync'; keys: ['ms'] };
  test_chooser_requests: { kind: 'sync'; keys: [] };
  test_echo: { kind: 'sync'; keys: ['value'] };
  test_echo_async: { kind: 'async'; keys: ['value'] };
  test_echo_stream: { kind: 'async'; keys: ['value', 'error?'] };
  test_emit: { kind: 'sync'; keys: ['event', 'payload'] };
  test_file_drop: { kind: 'sync'; keys: ['uriList', 'x', 'y'] };
  test_photograph_window: { kind: 'sync'; keys: ['path'] };
  test_seed_journal: { kind: 'async'; keys: ['scope', 'conversationId', 'count', 'bodyBytes?'] };
  test_sleep: { kind: 'async'; keys: ['ms'] };
  test_start_remote_run: { kind: 'async'; keys: ['scope', 'brivetId', 'runId', 'agent', 'prompt', 'remoteContext?'] };
  test_supervised_run: { kind: 'sync'; keys: ['runId', 'argv', 'timeLimitMs'] };
  test_throw: { kind: 'async'; keys: [] };
  test_window_watch_start: { kind: 'sync'; keys: [] };
  test_window_watch_stop: { kind: 'async'; keys: [] };
}
