// A page chunk that cannot be loaded (the network dropped, or a new release replaced the files)
// would otherwise leave an empty window; offer the unavailable screen with a reload instead.
import { Component, type ReactNode } from 'react';
import { UnavailableScreen } from './screens';
import { translate } from '../core/http/translate';

interface State {
  failed: boolean;
}

export class PageLoadBoundary extends Component<{ children?: ReactNode }, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override render() {
    if (this.state.failed) return <UnavailableScreen message={translate('app.serverUnreachable')} onRetry={() => location.reload()} />;
    return this.props.children;
  }
}
