// Something below failed for good: a page chunk that cannot be loaded (the network dropped, or a
// new release replaced the files) offers the unavailable screen with a reload; a page that crashed
// while rendering says so, rather than blaming the network.
import { Component, type ReactNode } from 'react';
import { UnavailableScreen } from './screens';
import { translate } from '../core/http/translate';
import { PageLoadError } from './lazyPage';

interface State {
  failure: 'load' | 'crash' | null;
}

export class PageLoadBoundary extends Component<{ children?: ReactNode }, State> {
  override state: State = { failure: null };

  static getDerivedStateFromError(error: unknown): State {
    return { failure: error instanceof PageLoadError ? 'load' : 'crash' };
  }

  override render() {
    const { failure } = this.state;
    if (failure === null) return this.props.children;
    const message = failure === 'load' ? translate('app.serverUnreachable') : translate('resetPassword.generic');
    return <UnavailableScreen message={message} failure={failure} onRetry={() => location.reload()} />;
  }
}
