import { Tooltip } from '@heroui/react';
import type { TaskActivity } from '../remote/taskActivities';

export interface TaskActivityPillsProps {
  id: string;
  activities: readonly TaskActivity[];
}

/** The ongoing work of a task, one pill per activity; the detail shows on hover. */
export function TaskActivityPills({ id, activities }: TaskActivityPillsProps) {
  if (activities.length === 0) return null;
  return (
    <ul className="task-activity-pills flex flex-wrap gap-1.5" aria-label="Ongoing work">
      {activities.map((activity) => {
        const active = activity.active !== false;
        return (
          <li key={activity.key}>
            <Tooltip
              placement="top-start"
              delay={250}
              content={
                <div className="max-w-xs px-1 py-0.5 text-xs">
                  <p className="font-semibold">{activity.label}</p>
                  {activity.detail !== undefined && activity.detail !== activity.label && (
                    <p className="text-default-500">{activity.detail}</p>
                  )}
                </div>
              }
            >
              <span
                id={`${id}-activity-${encodeURIComponent(activity.key)}`}
                data-active={active}
                aria-label={activity.label}
                tabIndex={0}
                className="inline-flex items-center gap-1.5 rounded-full border border-default-200 bg-default-50 px-2.5 py-0.5 text-xs text-default-700 outline-none focus-visible:ring-2 focus-visible:ring-focus"
              >
                <span
                  aria-hidden
                  className={`size-1.5 rounded-full ${active ? 'animate-pulse bg-primary' : 'bg-default-400'}`}
                />
                {activity.label}
              </span>
            </Tooltip>
          </li>
        );
      })}
    </ul>
  );
}
